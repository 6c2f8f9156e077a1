#include "registers/RegisterAccess.h"

#include "registers/NoValue.h"
#include "status/Status.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace corvane_sim {

namespace {

// What no write may send: NaN, and a BOOL other than 0 or 1 (a coil set to
// 2 is no clipping matter).
Status CheckWritten(const Register& reg, double value)
{
    if (std::isnan(value)) {
        return Status::InvalidArgument;
    }
    if (reg.type == DataType::Bool && value != 0 && value != 1) {
        return Status::InvalidArgument;
    }
    return Status::Ok;
}

// The raw value a value written is sent as: refused if that is a mark of
// "no value", which the device would read back as none.
RawValue RawWritten(const Register& reg, const Scaling& scaling, double value, bool& clipped)
{
    const Coerced raw = RawOfValue(reg, scaling, value);
    if (IsNoValue(reg, raw.value)) {
        throw Failure(Status::NoValueMarker);
    }
    clipped = clipped || raw.clipped;
    return raw.value;
}

bool AnyNoValue(const Register& reg, const RawValues& raw)
{
    return std::any_of(raw.begin(), raw.end(),
                       [&](const RawValue& value) { return IsNoValue(reg, value); });
}

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

// The most one Modbus read returns: registers read together are merged no
// further (a store of another kind reads each alone anyway).
constexpr int kMaxReadWordsAtOnce = 125;
constexpr int kMaxReadBitsAtOnce = 2000;

}  // namespace

Status ReadByNameStatus(const Register& reg)
{
    // Only BYTE registers hold more than one value: text, which the
    // programs cannot print.
    if (reg.count != 1) {
        return Status::RegisterIsText;
    }
    return reg.Readable() ? Status::Ok : Status::RegisterWriteOnly;
}

Status WriteByNameStatus(const Register& reg)
{
    if (reg.count != 1) {
        return Status::RegisterIsText;
    }
    return reg.Writable() ? Status::Ok : Status::RegisterReadOnly;
}

RegisterAccess::RegisterAccess(const RegisterMap& map, RegisterStore& store)
    : map_(map), store_(store)
{
}

const Register& RegisterAccess::ScaleFactorOf(const Register& reg) const
{
    const Register* factor = map_.FindByName(reg.ScaleRegister());
    // A scale register scaled by another in turn has no value to go by.
    if (factor == nullptr || !ConstantScaling(*factor) || factor->count != 1) {
        throw Failure(Status::InvalidScaleFactor);
    }
    return *factor;
}

Scaling RegisterAccess::ScalingAt(const Register& reg, const Register& factor,
                                  const RawValues& factorRaw)
{
    const auto exponent =
        ScaleExponent(ValueOfRaw(factor, *ConstantScaling(factor), factorRaw.at(0)));
    if (!exponent) {
        throw Failure(Status::InvalidScaleFactor);
    }
    return PowerOfTenScaling(*exponent, reg.offset);
}

Scaling RegisterAccess::ScalingOf(const Register& reg) const
{
    if (reg.ScaleRegister().empty()) {
        const auto scaling = ConstantScaling(reg);
        if (!scaling) {
            throw Failure(Status::InvalidScaleFactor);
        }
        return *scaling;
    }
    const Register& factor = ScaleFactorOf(reg);
    return ScalingAt(reg, factor, store_.Load(factor));
}

RegisterAccess::Reading RegisterAccess::ReadingOf(const Register& reg, const RawValues& raw,
                                                  const RawValues* factorRaw) const
{
    Reading reading;
    if (factorRaw == nullptr) {
        reading.scaling = ScalingOf(reg);
    } else {
        const Register& factor = ScaleFactorOf(reg);
        if (AnyNoValue(factor, *factorRaw)) {
            reading.noValue = true;
            return reading;
        }
        reading.scaling = ScalingAt(reg, factor, *factorRaw);
    }
    reading.raw = raw;
    reading.noValue = AnyNoValue(reg, reading.raw);
    return reading;
}

RegisterAccess::Reading RegisterAccess::Read(const Register& reg) const
{
    if (reg.ScaleRegister().empty()) {
        return ReadingOf(reg, store_.Load(reg), nullptr);
    }
    const Register& factor = ScaleFactorOf(reg);
    if (const auto both = store_.LoadTogether({&factor, &reg})) {
        return ReadingOf(reg, both->at(1), &both->at(0));
    }
    // Read apart, the factor comes first: one that scales nothing (or
    // holds its mark) spares the value's request.
    const RawValues factorRaw = store_.Load(factor);
    if (AnyNoValue(factor, factorRaw)) {
        Reading none;
        none.noValue = true;
        return none;
    }
    ScalingAt(reg, factor, factorRaw);
    return ReadingOf(reg, store_.Load(reg), &factorRaw);
}

bool RegisterAccess::NoneUnreadable(RegisterKind kind, int from, int to) const
{
    for (int address = from; address < to; ++address) {
        const Register* reg = map_.FindCovering(kind, address);
        if (reg != nullptr && !reg->Readable()) {
            return false;
        }
    }
    return true;
}

void RegisterAccess::LoadSpan(const std::vector<const Register*>& span, int gapWords,
                              std::vector<Loaded>& loaded) const
{
    if (span.size() > 1) {
        try {
            if (const auto values = store_.LoadTogether(span, gapWords)) {
                for (std::size_t i = 0; i < span.size(); ++i) {
                    loaded.push_back({span[i], values->at(i)});
                }
                return;
            }
            if (span.front()->InSunSpecModel()) {
                // Its model's header, still to be confirmed, may lie too far
                // from the span to be read with it: the first register alone
                // confirms it, and the rest may then go together.
                LoadSpan({span.front()}, gapWords, loaded);
                LoadSpan({span.begin() + 1, span.end()}, gapWords, loaded);
                return;
            }
        } catch (const Failure& failure) {
            const Status status = failure.GetStatus();
            if (status != Status::ModbusIllegalDataAddress &&
                status != Status::ModbusIllegalDataValue) {
                for (const Register* reg : span) {
                    loaded.push_back({reg, {}, status});
                }
                return;
            }
        }
    }
    for (const Register* reg : span) {
        Loaded one{reg, {}};
        one.status = StatusOf([&] {
            one.raw = store_.Load(*reg);
            return Status::Ok;
        });
        loaded.push_back(std::move(one));
    }
}

std::vector<RegisterAccess::NameReading> RegisterAccess::ReadNames(
    const std::vector<std::string_view>& names, int gapWords)
{
    std::vector<NameReading> readings(names.size());
    std::vector<const Register*> needed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        NameReading& r = readings[i];
        r.reg = map_.FindByName(names[i]);
        r.status = r.reg == nullptr ? Status::InvalidName : ReadByNameStatus(*r.reg);
        if (r.status != Status::Ok) {
            continue;
        }
        needed.push_back(r.reg);
        if (!r.reg->ScaleRegister().empty()) {
            r.status = StatusOf([&] {
                needed.push_back(&ScaleFactorOf(*r.reg));
                return Status::Ok;
            });
        }
    }
    // In the order they lie: each table, each SunSpec model, by address
    // (a bit row where the register it views lies).
    const auto place = [&](const Register* reg) {
        const Register& at = reg->IsBit() ? map_.Holder(*reg) : *reg;
        return std::make_tuple(reg->kind, reg->sunspecModel, reg->sunspecInstance, at.address,
                               at.address + at.Words(), reg);
    };
    std::sort(needed.begin(), needed.end(),
              [&](const Register* a, const Register* b) { return place(a) < place(b); });
    needed.erase(std::unique(needed.begin(), needed.end()), needed.end());

    std::vector<Loaded> loaded;
    std::vector<const Register*> span;
    int spanFirst = 0;
    int spanEnd = 0;
    for (const Register* reg : needed) {
        const auto [kind, model, instance, first, end, self] = place(reg);
        const int most = IsBitKind(kind) ? kMaxReadBitsAtOnce : kMaxReadWordsAtOnce;
        const bool joins =
            !span.empty() && span.front()->kind == kind && span.front()->sunspecModel == model &&
            span.front()->sunspecInstance == instance && first - spanEnd <= gapWords &&
            std::max(end, spanEnd) - spanFirst <= most &&
            (model != Register::kNoModel || NoneUnreadable(kind, spanEnd, first));
        if (!joins) {
            if (!span.empty()) {
                LoadSpan(span, gapWords, loaded);
            }
            span.clear();
            spanFirst = first;
            spanEnd = end;
        }
        span.push_back(reg);
        spanEnd = std::max(spanEnd, end);
    }
    if (!span.empty()) {
        LoadSpan(span, gapWords, loaded);
    }

    const auto valuesOf = [&](const Register& reg) -> const RawValues& {
        const auto found = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const Loaded& l) { return l.reg == &reg; });
        if (found->status != Status::Ok) {
            throw Failure(found->status);
        }
        return found->raw;
    };
    for (NameReading& r : readings) {
        if (r.status != Status::Ok) {
            continue;
        }
        r.status = StatusOf([&] {
            const Register& reg = *r.reg;
            const Reading reading =
                ReadingOf(reg, valuesOf(reg),
                          reg.ScaleRegister().empty() ? nullptr : &valuesOf(ScaleFactorOf(reg)));
            if (reading.noValue) {
                return Status::NoValue;
            }
            r.raw = reading.raw.at(0);
            r.scaling = reading.scaling;
            return Status::Ok;
        });
    }
    return readings;
}

void RegisterAccess::SaveScaled(const Register& reg,
                                const std::function<RawValues(const Scaling&)>& make)
{
    if (reg.ScaleRegister().empty()) {
        store_.Save(reg, make(ScalingOf(reg)));
        return;
    }
    // Another program may change the scale register while this one has
    // the device open: the store reads it as it writes.
    const Register& factor = ScaleFactorOf(reg);
    store_.SaveFrom(reg, factor, [&](const RawValues& factorRaw) {
        return make(ScalingAt(reg, factor, factorRaw));
    });
}

Status RegisterAccess::ReadName(std::string_view name, double& value)
{
    const Register* reg = map_.FindByName(name);
    if (reg == nullptr) {
        return Status::InvalidName;
    }
    if (const Status can = ReadByNameStatus(*reg); can != Status::Ok) {
        return can;
    }
    return StatusOf([&] {
        const Reading reading = Read(*reg);
        if (reading.noValue) {
            value = kNoValue;
            return Status::NoValue;
        }
        value = ValueOfRaw(*reg, reading.scaling, reading.raw.at(0));
        return Status::Ok;
    });
}

Status RegisterAccess::WriteName(std::string_view name, double value)
{
    const Register* reg = map_.FindByName(name);
    if (reg == nullptr) {
        return Status::InvalidName;
    }
    if (const Status can = WriteByNameStatus(*reg); can != Status::Ok) {
        return can;
    }
    if (const Status rc = CheckWritten(*reg, value); rc != Status::Ok) {
        return rc;
    }
    return StatusOf([&] {
        bool clipped = false;
        SaveScaled(*reg, [&](const Scaling& scaling) {
            return RawValues{RawWritten(*reg, scaling, value, clipped)};
        });
        return clipped ? Status::ValueClipped : Status::Ok;
    });
}

Status KeptRaw(const Register& reg, RawValues& raw, bool& clipped)
{
    if (!reg.Writable()) {
        return Status::RegisterReadOnly;
    }
    for (const RawValue& value : raw) {
        if (const Status rc = CheckWritten(reg, value.Number()); rc != Status::Ok) {
            return rc;
        }
    }
    const ValueRange range = RawRange(reg);
    for (RawValue& value : raw) {
        const Coerced c = Coerce(reg.type, range.min, range.max, value);
        clipped = clipped || c.clipped;
        value = c.value;
    }
    return Status::Ok;
}

Status RegisterAccess::WriteRaw(const Register& reg, RawValues raw)
{
    bool clipped = false;
    if (const Status rc = KeptRaw(reg, raw, clipped); rc != Status::Ok) {
        return rc;
    }
    return StatusOf([&] {
        store_.Save(reg, raw);
        return clipped ? Status::ValueClipped : Status::Ok;
    });
}

namespace {

// A frame's warnings, the one a caller must not miss first: a value it was
// given is NaN.
template <typename Warnings>
Status WarningOf(const Warnings& warnings)
{
    if (warnings.noValue) {
        return Status::NoValue;
    }
    return warnings.clipped ? Status::ValueClipped : Status::Ok;
}

}  // namespace

Status RegisterAccess::ReadAddress(int address, int type, double& value)
{
    Warnings warnings;
    const Status rc = RunFrame({address, type, false, 1}, &value, warnings);
    return rc != Status::Ok ? rc : WarningOf(warnings);
}

Status RegisterAccess::RunFrames(const std::vector<AddressFrame>& frames, double* values,
                                 int& errorAddress)
{
    Warnings warnings;
    std::size_t offset = 0;
    for (const auto& frame : frames) {
        const Status rc = RunFrame(frame, values + offset, warnings);
        if (rc != Status::Ok) {
            errorAddress = frame.address;
            return rc;
        }
        offset += static_cast<std::size_t>(frame.numValues);
    }
    return WarningOf(warnings);
}

Status RegisterAccess::Resolve(const AddressFrame& frame, std::vector<Slot>& slots) const
{
    const Register* first = map_.FindByAddress(frame.address);
    if (first == nullptr) {
        return Status::InvalidAddress;
    }
    const auto type = DataTypeFromCode(frame.type);
    if (!type || *type != first->type) {
        return Status::InvalidDataType;
    }
    if (frame.numValues < 1) {
        return Status::InvalidValueCount;
    }
    slots.clear();
    if (*type == DataType::Byte) {
        if (frame.numValues > first->count) {
            return Status::InvalidValueCount;
        }
        for (int i = 0; i < frame.numValues; ++i) {
            slots.push_back({first, static_cast<std::size_t>(i)});
        }
    } else {
        long long address = frame.address;
        for (int i = 0; i < frame.numValues; ++i) {
            const Register* reg = address <= std::numeric_limits<int>::max()
                                      ? map_.FindByAddress(static_cast<int>(address))
                                      : nullptr;
            if (reg == nullptr) {
                return Status::InvalidAddress;
            }
            if (reg->type != *type) {
                return Status::InvalidDataType;
            }
            slots.push_back({reg, 0});
            address += reg->Words();
        }
    }
    for (const auto& slot : slots) {
        if (frame.write && !slot.reg->Writable()) {
            return Status::RegisterReadOnly;
        }
        if (!frame.write && !slot.reg->Readable()) {
            return Status::RegisterWriteOnly;
        }
    }
    return Status::Ok;
}

Status RegisterAccess::RunFrame(const AddressFrame& frame, double* values, Warnings& warnings)
{
    std::vector<Slot> slots;
    if (const Status rc = Resolve(frame, slots); rc != Status::Ok) {
        return rc;
    }
    if (frame.write) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (const Status rc = CheckWritten(*slots[i].reg, values[i]); rc != Status::Ok) {
                return rc;
            }
        }
    }
    return StatusOf([&] {
        Transfer(frame, slots, values, warnings);
        return Status::Ok;
    });
}

void RegisterAccess::Transfer(const AddressFrame& frame, const std::vector<Slot>& slots,
                              double* values, Warnings& warnings)
{
    // One load and one save per register, however many of its values the
    // frame covers: a network device pays a round trip for each.
    struct Group {
        const Register* reg;
        std::size_t first;
        std::size_t end;
        RawValues raw;
    };
    std::vector<Group> groups;
    for (std::size_t first = 0; first < slots.size();) {
        const Register* reg = slots[first].reg;
        std::size_t end = first;
        while (end < slots.size() && slots[end].reg == reg) {
            ++end;
        }
        groups.push_back({reg, first, end, {}});
        first = end;
    }
    if (!frame.write) {
        for (auto& g : groups) {
            const Reading reading = Read(*g.reg);
            warnings.noValue = warnings.noValue || reading.noValue;
            for (std::size_t i = g.first; i < g.end; ++i) {
                values[i] = reading.noValue ? kNoValue
                                            : ValueOfRaw(*g.reg, reading.scaling,
                                                         reading.raw.at(slots[i].element));
            }
        }
        return;
    }
    // Every register's scaling before any is saved, so that a scale
    // register that scales nothing fails the frame with nothing written.
    for (auto& g : groups) {
        ScalingOf(*g.reg);  // throws for a scale register that gives none
        const bool whole = static_cast<int>(g.end - g.first) == g.reg->count;
        if (whole) {
            // A register written whole is not read first (it may be write-only).
            g.raw.assign(static_cast<std::size_t>(g.reg->count), 0.0);
        } else {
            g.raw = store_.Load(*g.reg);
        }
    }
    for (const auto& g : groups) {
        SaveScaled(*g.reg, [&](const Scaling& scaling) {
            RawValues raw = g.raw;
            for (std::size_t i = g.first; i < g.end; ++i) {
                raw.at(slots[i].element) = RawWritten(*g.reg, scaling, values[i], warnings.clipped);
            }
            return raw;
        });
    }
}

}  // namespace corvane_sim
