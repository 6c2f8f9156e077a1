#include "modbus/ModbusRegisterStore.h"

#include "StoreFailure.h"
#include "corvane_sim/ErrorCodes.h"
#include "modbus/WireFormat.h"

namespace corvane_sim {

ModbusRegisterStore::ModbusRegisterStore(std::unique_ptr<ModbusClient> client,
                                         const LibraryConfig& config)
    : client_(std::move(client)), config_(config) {}

std::vector<double> ModbusRegisterStore::load(const Register& reg) const {
    std::vector<std::uint16_t> words(static_cast<std::size_t>(reg.words()));
    const int rc = client_->readRegisters(reg.address, reg.words(), words.data(),
                                          config_.tcpTimeoutMs());
    if (rc != CVM_NOERROR) {
        throw StoreFailure(rc);
    }
    return fromWords(reg, words.data());
}

void ModbusRegisterStore::save(const Register& reg, const std::vector<double>& values) {
    const int rc = client_->writeRegisters(reg.address, toWords(reg, values), config_.tcpTimeoutMs());
    if (rc != CVM_NOERROR) {
        throw StoreFailure(rc);
    }
}

}  // namespace corvane_sim
