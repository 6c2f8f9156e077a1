#include "modbus/ModbusRegisterStore.h"

#include "registers/WireFormat.h"
#include "status/Status.h"

namespace corvane_sim {

namespace {

void Check(Status rc)
{
    if (rc != Status::Ok) {
        throw Failure(rc);
    }
}

// A coil's or a bit's value as it goes out; anything but 0 or 1 is refused
// before a request is sent.
bool BitOf(double value)
{
    if (value != 0 && value != 1) {
        throw Failure(Status::InvalidArgument);
    }
    return value == 1;
}

}  // namespace

ModbusRegisterStore::ModbusRegisterStore(std::unique_ptr<ModbusTransport> transport,
                                         std::function<int()> timeoutMs)
    : transport_(std::move(transport)), timeoutMs_(std::move(timeoutMs))
{
}

std::vector<double> ModbusRegisterStore::Load(const Register& reg) const
{
    if (IsBitKind(reg.kind)) {
        std::vector<bool> bits;
        Check(reg.kind == RegisterKind::Coil
                  ? transport_->ReadCoils(reg.address, reg.count, bits, timeoutMs_())
                  : transport_->ReadDiscreteInputs(reg.address, reg.count, bits, timeoutMs_()));
        return std::vector<double>(bits.begin(), bits.end());
    }
    std::vector<std::uint16_t> words(static_cast<std::size_t>(reg.Words()));
    Check(reg.kind == RegisterKind::Input
              ? transport_->ReadInputRegisters(reg.address, reg.Words(), words.data(), timeoutMs_())
              : transport_->ReadHoldingRegisters(reg.address, reg.Words(), words.data(),
                                                 timeoutMs_()));
    if (reg.IsBit()) {
        return {static_cast<double>((words.front() >> reg.bit) & 1u)};
    }
    return FromWords(reg, words.data());
}

void ModbusRegisterStore::Save(const Register& reg, const std::vector<double>& values)
{
    // Checked above; a write that got here anyway goes nowhere.
    if (IsReadOnlyKind(reg.kind)) {
        throw Failure(Status::RegisterReadOnly);
    }
    const bool single = reg.WriteFunctionUsed() == WriteFunction::Single;
    if (reg.kind == RegisterKind::Coil) {
        std::vector<bool> bits;
        for (double value : values) {
            bits.push_back(BitOf(value));
        }
        if (!single) {
            Check(transport_->WriteMultipleCoils(reg.address, bits, timeoutMs_()));
            return;
        }
        for (std::size_t i = 0; i < bits.size(); ++i) {
            Check(transport_->WriteSingleCoil(reg.address + static_cast<int>(i), bits[i],
                                              timeoutMs_()));
        }
        return;
    }
    if (reg.IsBit()) {
        // The device sets the bit itself: no other bit of the word is
        // written back as we last saw it.
        const auto mask = static_cast<std::uint16_t>(1u << reg.bit);
        const bool on = BitOf(values.at(0));
        Check(transport_->MaskWriteRegister(reg.address, static_cast<std::uint16_t>(~mask),
                                            on ? mask : 0, timeoutMs_()));
        return;
    }
    const auto words = ToWords(reg, values);
    if (!single) {
        Check(transport_->WriteMultipleRegisters(reg.address, words, timeoutMs_()));
        return;
    }
    // A device that takes function 6 alone gets a wider value a word at a time.
    for (std::size_t i = 0; i < words.size(); ++i) {
        Check(transport_->WriteSingleRegister(reg.address + static_cast<int>(i), words[i],
                                              timeoutMs_()));
    }
}

}  // namespace corvane_sim
