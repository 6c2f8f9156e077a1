#pragma once

#include <modbus.h>

#include <memory>
#include <string>

namespace corvane_sim {

class SharedLibrary;

// The libmodbus functions the client calls, resolved at run time: only
// network and serial devices need libmodbus, so programs that never open one do not
// pay for loading it. The table keeps the library loaded while it lives.
class ModbusApi {
public:
    // Loads the library `stem` of major version `version` by the name the
    // system gives it (SharedLibrary::Open) and resolves every function;
    // nullptr if it cannot be loaded or lacks one of them.
    static std::shared_ptr<const ModbusApi> Load(const std::string& stem, int version);

    ~ModbusApi();
    ModbusApi(const ModbusApi&) = delete;
    ModbusApi& operator=(const ModbusApi&) = delete;

    decltype(&::modbus_new_tcp_pi) new_tcp_pi = nullptr;
    decltype(&::modbus_set_socket) set_socket = nullptr;
    decltype(&::modbus_set_response_timeout) set_response_timeout = nullptr;
    decltype(&::modbus_set_byte_timeout) set_byte_timeout = nullptr;
    decltype(&::modbus_receive_confirmation) receive_confirmation = nullptr;
    decltype(&::modbus_close) close = nullptr;
    // Serial lines (RTU).
    decltype(&::modbus_new_rtu) new_rtu = nullptr;
    decltype(&::modbus_set_slave) set_slave = nullptr;
    decltype(&::modbus_rtu_set_serial_mode) rtu_set_serial_mode = nullptr;
    decltype(&::modbus_send_raw_request) send_raw_request = nullptr;
    decltype(&::modbus_flush) flush = nullptr;
    decltype(&::modbus_connect) connect = nullptr;
    decltype(&::modbus_free) free = nullptr;

private:
    explicit ModbusApi(std::unique_ptr<SharedLibrary> library);
    std::unique_ptr<SharedLibrary> library_;
};

// The system's libmodbus, loaded on the first call (thread-safe) and kept
// for the process; nullptr if it is not installed.
std::shared_ptr<const ModbusApi> SystemModbusApi();

}  // namespace corvane_sim
