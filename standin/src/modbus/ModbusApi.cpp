#include "modbus/ModbusApi.h"

#include <dlfcn.h>

namespace corvane_sim {

namespace {

template <typename Fn>
bool resolve(void* handle, const char* name, Fn& fn) {
    // POSIX guarantees object and function pointers convert through dlsym.
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    return fn != nullptr;
}

}  // namespace

std::shared_ptr<const ModbusApi> ModbusApi::load(const char* fileName) {
    // Local: libmodbus's symbols must not bind the caller's or other libraries'.
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    std::shared_ptr<ModbusApi> api(new ModbusApi(handle));
    const bool complete = resolve(handle, "modbus_new_tcp_pi", api->new_tcp_pi) &&
                          resolve(handle, "modbus_set_socket", api->set_socket) &&
                          resolve(handle, "modbus_set_response_timeout", api->set_response_timeout) &&
                          resolve(handle, "modbus_set_byte_timeout", api->set_byte_timeout) &&
                          resolve(handle, "modbus_receive_confirmation",
                                  api->receive_confirmation) &&
                          resolve(handle, "modbus_close", api->close) &&
                          resolve(handle, "modbus_free", api->free);
    if (!complete) {
        return nullptr;
    }
    return api;
}

ModbusApi::~ModbusApi() { ::dlclose(handle_); }

std::shared_ptr<const ModbusApi> systemModbusApi() {
    // Connections share the table, so it outlives this static if they do.
    static const std::shared_ptr<const ModbusApi> api = ModbusApi::load("libmodbus.so.5");
    return api;
}

}  // namespace corvane_sim
