#include "modbus/ModbusApi.h"

#include <dlfcn.h>

namespace corvane_sim {

namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn)
{
    // POSIX guarantees object and function pointers convert through dlsym.
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    return fn != nullptr;
}

}  // namespace

std::shared_ptr<const ModbusApi> ModbusApi::Load(const char* fileName)
{
    // Local: libmodbus's symbols must not bind the caller's or other libraries'.
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    std::shared_ptr<ModbusApi> api(new ModbusApi(handle));
    const bool complete =
        Resolve(handle, "modbus_new_tcp_pi", api->new_tcp_pi) &&
        Resolve(handle, "modbus_set_socket", api->set_socket) &&
        Resolve(handle, "modbus_set_response_timeout", api->set_response_timeout) &&
        Resolve(handle, "modbus_set_byte_timeout", api->set_byte_timeout) &&
        Resolve(handle, "modbus_receive_confirmation", api->receive_confirmation) &&
        Resolve(handle, "modbus_close", api->close) && Resolve(handle, "modbus_free", api->free) &&
        Resolve(handle, "modbus_new_rtu", api->new_rtu) &&
        Resolve(handle, "modbus_set_slave", api->set_slave) &&
        Resolve(handle, "modbus_rtu_set_serial_mode", api->rtu_set_serial_mode) &&
        Resolve(handle, "modbus_send_raw_request", api->send_raw_request) &&
        Resolve(handle, "modbus_flush", api->flush);
    if (!complete) {
        return nullptr;
    }
    return api;
}

ModbusApi::~ModbusApi()
{
    ::dlclose(handle_);
}

std::shared_ptr<const ModbusApi> SystemModbusApi()
{
    // Connections share the table, so it outlives this static if they do.
    static const std::shared_ptr<const ModbusApi> api = ModbusApi::Load("libmodbus.so.5");
    return api;
}

}  // namespace corvane_sim
