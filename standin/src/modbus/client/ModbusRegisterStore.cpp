#include "modbus/ModbusRegisterStore.h"

#include "modbus/protocol/Pdu.h"
#include "registers/WireFormat.h"
#include "status/Status.h"

#include <algorithm>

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

// A header seen not as expected is walked again once; a device that
// changes its models under every read gets this.
constexpr int kWalks = 2;

}  // namespace

ModbusRegisterStore::ModbusRegisterStore(std::unique_ptr<ModbusTransport> transport,
                                         std::function<int()> timeoutMs, const RegisterMap* map,
                                         std::unique_ptr<SunSpecModels> models)
    : transport_(std::move(transport)),
      timeoutMs_(std::move(timeoutMs)),
      map_(map),
      models_(models ? std::move(models) : std::make_unique<SunSpecModels>())
{
}

Register ModbusRegisterStore::Placed(const Register& reg, SunSpecModels::Place* place) const
{
    Register placed = reg;
    if (reg.InSunSpecModel()) {
        const auto found = models_->Locate(reg, *transport_, timeoutMs_());
        placed.address = found.address;
        if (place != nullptr) {
            *place = found;
        }
    }
    return placed;
}

ModbusRegisterStore::Reading ModbusRegisterStore::ReadingOf(const Register& reg) const
{
    Reading reading;
    reading.placed = Placed(reg, &reading.sunspec);
    reading.first = reading.placed.address;
    reading.words = reg.Words();
    if (reg.IsBit()) {
        const Register& holder = map_ != nullptr ? map_->Holder(reg) : reg;
        if (&holder == &reg) {
            reading.bitMask = static_cast<std::uint16_t>(1u << reg.bit);
        } else {
            const WordBit at = WordBitOf(holder, reg.bit);
            reading.first += at.word;
            reading.bitMask = at.mask;
        }
    }
    return reading;
}

std::vector<std::uint16_t> ModbusRegisterStore::ReadWords(RegisterKind kind, int first,
                                                          int count) const
{
    std::vector<std::uint16_t> words(static_cast<std::size_t>(count));
    Check(kind == RegisterKind::Input
              ? transport_->ReadInputRegisters(first, count, words.data(), timeoutMs_())
              : transport_->ReadHoldingRegisters(first, count, words.data(), timeoutMs_()));
    return words;
}

RawValues ModbusRegisterStore::ValuesOf(const Reading& reading, const std::uint16_t* words) const
{
    if (reading.placed.IsBit()) {
        return {(words[0] & reading.bitMask) != 0 ? 1.0 : 0.0};
    }
    return FromWords(reading.placed, words);
}

bool ModbusRegisterStore::Confirmed(const SunSpecModels::Place& place,
                                    const std::uint16_t* header) const
{
    return models_->Confirm(place, header[0], header[1]);
}

bool ModbusRegisterStore::Readable(RegisterKind kind, bool sunspec, int from, int to, int gap) const
{
    if (sunspec) {
        return models_->InChain(from, to);
    }
    if (map_ == nullptr) {
        return false;
    }
    int unnamed = 0;
    for (int word = from; word < to; ++word) {
        const Register* reg = map_->FindCovering(kind, word);
        const auto bits =
            reg != nullptr ? std::vector<const Register*>{} : map_->BitsAt(kind, word);
        if (reg == nullptr && bits.empty()) {
            // No row names it: read past only where the caller allows.
            if (++unnamed > gap) {
                return false;
            }
            continue;
        }
        unnamed = 0;
        if (reg != nullptr ? !reg->Readable()
                           : std::none_of(bits.begin(), bits.end(),
                                          [](const Register* b) { return b->Readable(); })) {
            return false;
        }
    }
    return true;
}

std::optional<bool> ModbusRegisterStore::LoadAsOne(const std::vector<Reading>& readings,
                                                   std::vector<RawValues>& values, int gap) const
{
    const RegisterKind kind = readings.front().placed.kind;
    const bool sunspec = readings.front().placed.InSunSpecModel();
    int from = readings.front().first;
    int to = from;
    for (const Reading& r : readings) {
        if (r.placed.kind != kind || r.placed.InSunSpecModel() != sunspec) {
            return std::nullopt;
        }
        from = std::min(from, r.first);
        to = std::max(to, r.first + r.words);
        if (r.sunspec.header) {
            from = std::min(from, *r.sunspec.header);
            to = std::max(to, *r.sunspec.header + 2);
        }
    }
    const int most = IsBitKind(kind) ? kMaxReadBits : kMaxReadRegisters;
    if (to - from > most || !Readable(kind, sunspec, from, to, gap)) {
        return std::nullopt;
    }
    values.clear();
    if (IsBitKind(kind)) {
        std::vector<bool> bits;
        Check(kind == RegisterKind::Coil
                  ? transport_->ReadCoils(from, to - from, bits, timeoutMs_())
                  : transport_->ReadDiscreteInputs(from, to - from, bits, timeoutMs_()));
        for (const Reading& r : readings) {
            const auto first = bits.begin() + (r.first - from);
            values.emplace_back(first, first + r.words);
        }
        return true;
    }
    const auto words = ReadWords(kind, from, to - from);
    for (const Reading& r : readings) {
        if (r.sunspec.header && !Confirmed(r.sunspec, &words[*r.sunspec.header - from])) {
            return false;
        }
    }
    for (const Reading& r : readings) {
        values.push_back(ValuesOf(r, &words[static_cast<std::size_t>(r.first - from)]));
    }
    return true;
}

bool ModbusRegisterStore::LoadOne(const Reading& r, RawValues& values) const
{
    const Register& reg = r.placed;
    if (r.sunspec.header) {
        // Its header with it where one read reaches both, else first.
        const int from = *r.sunspec.header;
        const int to = r.first + r.words;
        if (to - from <= kMaxReadRegisters) {
            const auto words = ReadWords(reg.kind, from, to - from);
            if (!Confirmed(r.sunspec, words.data())) {
                return false;
            }
            values = ValuesOf(r, &words[static_cast<std::size_t>(r.first - from)]);
            return true;
        }
        if (!Confirmed(r.sunspec, ReadWords(reg.kind, from, 2).data())) {
            return false;
        }
    }
    if (IsBitKind(reg.kind)) {
        std::vector<bool> bits;
        Check(reg.kind == RegisterKind::Coil
                  ? transport_->ReadCoils(reg.address, reg.count, bits, timeoutMs_())
                  : transport_->ReadDiscreteInputs(reg.address, reg.count, bits, timeoutMs_()));
        values = RawValues(bits.begin(), bits.end());
        return true;
    }
    values = ValuesOf(r, ReadWords(reg.kind, r.first, r.words).data());
    return true;
}

std::optional<std::vector<RawValues>> ModbusRegisterStore::LoadTogether(
    const std::vector<const Register*>& regs, int gapWords) const
{
    std::vector<RawValues> values;
    for (int walk = 0; walk < kWalks && !regs.empty(); ++walk) {
        std::vector<Reading> readings;
        for (const Register* reg : regs) {
            readings.push_back(ReadingOf(*reg));
        }
        const std::optional<bool> read = LoadAsOne(readings, values, gapWords);
        if (!read) {
            return std::nullopt;
        }
        if (*read) {
            return values;
        }
    }
    return std::nullopt;
}

RawValues ModbusRegisterStore::Load(const Register& reg) const
{
    RawValues values;
    for (int walk = 0; walk < kWalks; ++walk) {
        if (LoadOne(ReadingOf(reg), values)) {
            return values;
        }
    }
    throw Failure(Status::SunSpecModelMissing);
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
    const bool on = reg.IsBit() && BitOf(values.at(0).Number());
    Reading at = ReadingOf(reg);
    for (int walk = 0; at.sunspec.header; ++walk) {
        // Where the model was is confirmed before anything is written there.
        if (walk == kWalks) {
            throw Failure(Status::SunSpecModelMissing);
        }
        if (Confirmed(at.sunspec, ReadWords(reg.kind, *at.sunspec.header, 2).data())) {
            break;
        }
        at = ReadingOf(reg);
    }
    if (reg.IsBit()) {
        // The device sets the bit itself: no other bit of the word is
        // written back as we last saw it.
        Check(transport_->MaskWriteRegister(at.first, static_cast<std::uint16_t>(~at.bitMask),
                                            on ? at.bitMask : 0, timeoutMs_()));
        return;
    }
    const auto words = ToWords(at.placed, values);
    if (!single) {
        Check(transport_->WriteMultipleRegisters(at.first, words, timeoutMs_()));
        return;
    }
    // Maps give `single` to one-word registers only: a wider value sent a
    // word at a time could be read half old, half new.
    if (words.size() != 1) {
        throw Failure(Status::InvalidArgument);
    }
    Check(transport_->WriteSingleRegister(at.first, words.front(), timeoutMs_()));
}

}  // namespace corvane_sim
