#pragma once

#include "modbus/ModbusTransport.h"
#include "registers/RegisterStore.h"

#include <functional>
#include <memory>

namespace corvane_sim {

// A network device's registers, each a block of holding registers at its
// map address (see WireFormat.h), read and written through a transport.
// Failures throw Failure with the transport's status.
class ModbusRegisterStore final : public RegisterStore {
public:
    // `timeoutMs` gives the timeout in force at each call: callers may change it.
    ModbusRegisterStore(std::unique_ptr<ModbusTransport> transport, std::function<int()> timeoutMs);

    std::vector<double> Load(const Register& reg) const override;
    void Save(const Register& reg, const std::vector<double>& values) override;

private:
    // Reconnecting changes the transport, not what the store is.
    std::unique_ptr<ModbusTransport> transport_;
    std::function<int()> timeoutMs_;
};

}  // namespace corvane_sim
