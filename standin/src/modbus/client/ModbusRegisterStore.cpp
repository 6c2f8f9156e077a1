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

RawValues ModbusRegisterStore::Load(const Register& reg) const
{
    if (IsBitKind(reg.kind)) {
        std::vector<bool> bits;
        Check(reg.kind == RegisterKind::Coil
                  ? transport_->ReadCoils(reg.address, reg.count, bits, timeoutMs_())
                  : transport_->ReadDiscreteInputs(reg.address, reg.count, bits, timeoutMs_()));
        return RawValues(bits.begin(), bits.end());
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

void ModbusRegisterStore::Save(const Register& reg, const RawValues& values)
{
    // Checked above; a write that got here anyway goes nowhere.
    if (IsReadOnlyKind(reg.kind)) {
        throw Failure(Status::RegisterReadOnly);
    }
    const bool single = reg.WriteFunctionUsed() == WriteFunction::Single;
    if (reg.kind == RegisterKind::Coil) {
        std::vector<bool> bits;
        for (const RawValue& value : values) {
            bits.push_back(BitOf(value.Number()));
        }
        if (!single) {
            Check(transport_->WriteMultipleCoils(reg.address, bits, timeoutMs_()));
        } else {
            Check(transport_->WriteSingleCoil(reg.address, bits.at(0), timeoutMs_()));
        }
        return;
    }
    if (reg.IsBit()) {
        // The device sets the bit itself: no other bit of the word is
        // written back as we last saw it.
        const auto mask = static_cast<std::uint16_t>(1u << reg.bit);
        const bool on = BitOf(values.at(0).Number());
        Check(transport_->MaskWriteRegister(reg.address, static_cast<std::uint16_t>(~mask),
                                            on ? mask : 0, timeoutMs_()));
        return;
    }
    const auto words = ToWords(reg, values);
    if (!single) {
        Check(transport_->WriteMultipleRegisters(reg.address, words, timeoutMs_()));
        return;
    }
    // Maps give `single` to one-word registers only: a wider value sent a
    // word at a time could be read half old, half new.
    if (words.size() != 1) {
        throw Failure(Status::InvalidArgument);
    }
    Check(transport_->WriteSingleRegister(reg.address, words.front(), timeoutMs_()));
}

}  // namespace corvane_sim
