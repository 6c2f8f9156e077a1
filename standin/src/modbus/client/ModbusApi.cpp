#include "modbus/ModbusApi.h"

#include "platform/SharedLibrary.h"

namespace corvane_sim {

std::shared_ptr<const ModbusApi> ModbusApi::Load(const std::string& stem, int version)
{
    std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(stem, version);
    if (!library) {
        return nullptr;
    }
    std::shared_ptr<ModbusApi> api(new ModbusApi(std::move(library)));
    const SharedLibrary& l = *api->library_;
    const bool complete =
        l.Resolve("modbus_new_tcp_pi", api->new_tcp_pi) &&
        l.Resolve("modbus_set_socket", api->set_socket) &&
        l.Resolve("modbus_set_response_timeout", api->set_response_timeout) &&
        l.Resolve("modbus_set_byte_timeout", api->set_byte_timeout) &&
        l.Resolve("modbus_receive_confirmation", api->receive_confirmation) &&
        l.Resolve("modbus_close", api->close) && l.Resolve("modbus_free", api->free) &&
        l.Resolve("modbus_new_rtu", api->new_rtu) &&
        l.Resolve("modbus_set_slave", api->set_slave) &&
        l.Resolve("modbus_rtu_set_serial_mode", api->rtu_set_serial_mode) &&
        l.Resolve("modbus_send_raw_request", api->send_raw_request) &&
        l.Resolve("modbus_flush", api->flush) && l.Resolve("modbus_connect", api->connect);
    if (!complete) {
        return nullptr;
    }
    return api;
}

ModbusApi::ModbusApi(std::unique_ptr<SharedLibrary> library) : library_(std::move(library)) {}

ModbusApi::~ModbusApi() = default;

std::shared_ptr<const ModbusApi> SystemModbusApi()
{
    // Connections share the table, so it outlives this static if they do.
    static const std::shared_ptr<const ModbusApi> api = ModbusApi::Load("modbus", 5);
    return api;
}

}  // namespace corvane_sim
