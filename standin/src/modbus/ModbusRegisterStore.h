#pragma once

#include "LibraryConfig.h"
#include "RegisterStore.h"
#include "modbus/ModbusClient.h"

#include <memory>

namespace corvane_sim {

// A device's registers read and written over Modbus TCP, each a block of
// holding registers at its map address (see WireFormat.h). Failures throw
// StoreFailure with the library code.
class ModbusRegisterStore final : public RegisterStore {
public:
    ModbusRegisterStore(std::unique_ptr<ModbusClient> client, const LibraryConfig& config);

    std::vector<double> Load(const Register& reg) const override;
    void Save(const Register& reg, const std::vector<double>& values) override;

private:
    // Reconnecting changes the client, not what the store is.
    std::unique_ptr<ModbusClient> client_;
    const LibraryConfig& config_;
};

}  // namespace corvane_sim
