#pragma once

#include "modbus/ModbusClient.h"
#include "registers/RegisterStore.h"

#include <functional>
#include <memory>

namespace corvane_sim {

// A device's registers read and written over Modbus TCP, each a block of
// holding registers at its map address (see WireFormat.h). Failures throw
// Failure with the status.
class ModbusRegisterStore final : public RegisterStore {
public:
    // `timeoutMs` gives the timeout in force at each call: callers may change it.
    ModbusRegisterStore(std::unique_ptr<ModbusClient> client, std::function<int()> timeoutMs);

    std::vector<double> Load(const Register& reg) const override;
    void Save(const Register& reg, const std::vector<double>& values) override;

private:
    // Reconnecting changes the client, not what the store is.
    std::unique_ptr<ModbusClient> client_;
    std::function<int()> timeoutMs_;
};

}  // namespace corvane_sim
