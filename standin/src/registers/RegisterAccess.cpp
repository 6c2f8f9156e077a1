#include "registers/RegisterAccess.h"

#include "status/Status.h"

#include <cmath>
#include <limits>

namespace corvane_sim {

RegisterAccess::RegisterAccess(const RegisterMap& map, RegisterStore& store)
    : map_(map), store_(store)
{
}

// The single-value frame that reaches a register by name, or the code saying why none does.
Status RegisterAccess::NameFrame(std::string_view name, bool write, AddressFrame& frame) const
{
    const Register* reg = map_.FindByName(name);
    if (reg == nullptr) {
        return Status::InvalidName;
    }
    if (reg->count != 1) {
        return Status::InvalidValueCount;
    }
    frame = {reg->address, static_cast<int>(reg->type), write, 1};
    return Status::Ok;
}

Status RegisterAccess::ReadName(std::string_view name, double& value)
{
    AddressFrame frame{};
    if (const Status rc = NameFrame(name, false, frame); rc != Status::Ok) {
        return rc;
    }
    bool clipped = false;
    return RunFrame(frame, &value, clipped);
}

Status RegisterAccess::WriteName(std::string_view name, double value)
{
    AddressFrame frame{};
    if (const Status rc = NameFrame(name, true, frame); rc != Status::Ok) {
        return rc;
    }
    bool clipped = false;
    const Status rc = RunFrame(frame, &value, clipped);
    return rc == Status::Ok && clipped ? Status::ValueClipped : rc;
}

Status RegisterAccess::ReadAddress(int address, int type, double& value)
{
    bool clipped = false;
    return RunFrame({address, type, false, 1}, &value, clipped);
}

Status RegisterAccess::RunFrames(const std::vector<AddressFrame>& frames, double* values,
                                 int& errorAddress)
{
    bool clipped = false;
    std::size_t offset = 0;
    for (const auto& frame : frames) {
        const Status rc = RunFrame(frame, values + offset, clipped);
        if (rc != Status::Ok) {
            errorAddress = frame.address;
            return rc;
        }
        offset += static_cast<std::size_t>(frame.numValues);
    }
    return clipped ? Status::ValueClipped : Status::Ok;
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

Status RegisterAccess::RunFrame(const AddressFrame& frame, double* values, bool& clipped)
{
    std::vector<Slot> slots;
    if (const Status rc = Resolve(frame, slots); rc != Status::Ok) {
        return rc;
    }
    try {
        return Transfer(frame, slots, values, clipped);
    } catch (const Failure& failure) {
        return failure.GetStatus();
    }
}

Status RegisterAccess::Transfer(const AddressFrame& frame, const std::vector<Slot>& slots,
                                double* values, bool& clipped)
{
    // One load and one save per register, however many of its values the
    // frame covers: a network device pays a round trip for each.
    if (!frame.write) {
        const Register* loaded = nullptr;
        std::vector<double> stored;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].reg != loaded) {
                loaded = slots[i].reg;
                stored = store_.Load(*loaded);
            }
            values[i] = stored.at(slots[i].element);
        }
        return Status::Ok;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (std::isnan(values[i])) {
            return Status::InvalidArgument;
        }
    }
    for (std::size_t first = 0; first < slots.size();) {
        const Register& reg = *slots[first].reg;
        std::size_t end = first;
        while (end < slots.size() && slots[end].reg == &reg) {
            ++end;
        }
        // A register written whole is not read first (it may be write-only).
        auto stored = static_cast<int>(end - first) == reg.count
                          ? std::vector<double>(static_cast<std::size_t>(reg.count))
                          : store_.Load(reg);
        for (std::size_t i = first; i < end; ++i) {
            const Coerced c = Coerce(reg.type, reg.min, reg.max, values[i]);
            clipped = clipped || c.clipped;
            stored.at(slots[i].element) = c.value;
        }
        store_.Save(reg, stored);
        first = end;
    }
    return Status::Ok;
}

}  // namespace corvane_sim
