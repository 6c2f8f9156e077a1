#include "registers/RegisterAccess.h"

#include "corvane_sim/ErrorCodes.h"
#include "registers/StoreFailure.h"

#include <cmath>
#include <limits>

namespace corvane_sim {

RegisterAccess::RegisterAccess(const RegisterMap& map, RegisterStore& store)
    : map_(map), store_(store)
{
}

// The single-value frame that reaches a register by name, or the code saying why none does.
int RegisterAccess::NameFrame(std::string_view name, bool write, Frame& frame) const
{
    const Register* reg = map_.FindByName(name);
    if (reg == nullptr) {
        return CVM_INVALID_NAME;
    }
    if (reg->count != 1) {
        return CVM_INVALID_VALUE_COUNT;
    }
    frame = {reg->address, static_cast<int>(reg->type), write, 1};
    return CVM_NOERROR;
}

int RegisterAccess::ReadName(std::string_view name, double& value)
{
    Frame frame{};
    if (const int rc = NameFrame(name, false, frame); rc != CVM_NOERROR) {
        return rc;
    }
    bool clipped = false;
    return RunFrame(frame, &value, clipped);
}

int RegisterAccess::WriteName(std::string_view name, double value)
{
    Frame frame{};
    if (const int rc = NameFrame(name, true, frame); rc != CVM_NOERROR) {
        return rc;
    }
    bool clipped = false;
    const int rc = RunFrame(frame, &value, clipped);
    return rc == CVM_NOERROR && clipped ? CVM_VALUE_CLIPPED : rc;
}

int RegisterAccess::ReadAddress(int address, int type, double& value)
{
    bool clipped = false;
    return RunFrame({address, type, false, 1}, &value, clipped);
}

int RegisterAccess::RunFrames(const std::vector<Frame>& frames, double* values, int& errorAddress)
{
    bool clipped = false;
    std::size_t offset = 0;
    for (const auto& frame : frames) {
        const int rc = RunFrame(frame, values + offset, clipped);
        if (rc != CVM_NOERROR) {
            errorAddress = frame.address;
            return rc;
        }
        offset += static_cast<std::size_t>(frame.numValues);
    }
    return clipped ? CVM_VALUE_CLIPPED : CVM_NOERROR;
}

int RegisterAccess::Resolve(const Frame& frame, std::vector<Slot>& slots) const
{
    const Register* first = map_.FindByAddress(frame.address);
    if (first == nullptr) {
        return CVM_INVALID_ADDRESS;
    }
    const auto type = DataTypeFromCode(frame.type);
    if (!type || *type != first->type) {
        return CVM_INVALID_DATA_TYPE;
    }
    if (frame.numValues < 1) {
        return CVM_INVALID_VALUE_COUNT;
    }
    slots.clear();
    if (*type == DataType::Byte) {
        if (frame.numValues > first->count) {
            return CVM_INVALID_VALUE_COUNT;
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
                return CVM_INVALID_ADDRESS;
            }
            if (reg->type != *type) {
                return CVM_INVALID_DATA_TYPE;
            }
            slots.push_back({reg, 0});
            address += reg->Words();
        }
    }
    for (const auto& slot : slots) {
        if (frame.write && !slot.reg->Writable()) {
            return CVM_REGISTER_READ_ONLY;
        }
        if (!frame.write && !slot.reg->Readable()) {
            return CVM_REGISTER_WRITE_ONLY;
        }
    }
    return CVM_NOERROR;
}

int RegisterAccess::RunFrame(const Frame& frame, double* values, bool& clipped)
{
    std::vector<Slot> slots;
    if (const int rc = Resolve(frame, slots); rc != CVM_NOERROR) {
        return rc;
    }
    try {
        return Transfer(frame, slots, values, clipped);
    } catch (const StoreFailure& failure) {
        return failure.Code();
    }
}

int RegisterAccess::Transfer(const Frame& frame, const std::vector<Slot>& slots, double* values,
                             bool& clipped)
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
        return CVM_NOERROR;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (std::isnan(values[i])) {
            return CVM_INVALID_ARGUMENT;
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
    return CVM_NOERROR;
}

}  // namespace corvane_sim
