#include "modbus/ModbusRegisterStore.h"

#include "registers/WireFormat.h"
#include "status/Status.h"

namespace corvane_sim {

ModbusRegisterStore::ModbusRegisterStore(std::unique_ptr<ModbusTransport> transport,
                                         std::function<int()> timeoutMs)
    : transport_(std::move(transport)), timeoutMs_(std::move(timeoutMs))
{
}

std::vector<double> ModbusRegisterStore::Load(const Register& reg) const
{
    std::vector<std::uint16_t> words(static_cast<std::size_t>(reg.Words()));
    const Status rc =
        transport_->ReadHoldingRegisters(reg.address, reg.Words(), words.data(), timeoutMs_());
    if (rc != Status::Ok) {
        throw Failure(rc);
    }
    return FromWords(reg, words.data());
}

void ModbusRegisterStore::Save(const Register& reg, const std::vector<double>& values)
{
    const auto words = ToWords(reg, values);
    // One word as function 6, more as function 16.
    const Status rc =
        words.size() == 1
            ? transport_->WriteSingleRegister(reg.address, words.front(), timeoutMs_())
            : transport_->WriteMultipleRegisters(reg.address, words, timeoutMs_());
    if (rc != Status::Ok) {
        throw Failure(rc);
    }
}

}  // namespace corvane_sim
