#include "registers/RegisterStore.h"

#include "registers/WireFormat.h"

#include <algorithm>

namespace corvane_sim {

RegisterValues ByName(const RegisterMap& map, const ValueArray& values,
                      const std::vector<bool>& present)
{
    RegisterValues named;
    const auto& registers = map.Registers();
    for (std::size_t i = 0; i < registers.size(); ++i) {
        if (present[i] && !map.IsView(registers[i])) {
            const auto first = values.begin() + static_cast<long>(map.FirstValue(registers[i]));
            named.try_emplace(std::string(registers[i].name), first, first + registers[i].count);
        }
    }
    return named;
}

RegisterValues ByName(const RegisterMap& map, const ValueArray& values)
{
    return ByName(map, values, std::vector<bool>(map.Registers().size(), true));
}

namespace {

// The register whose values a read of `reg` gives.
const Register& ReadSource(const RegisterMap& map, const Register& reg)
{
    return reg.LoopbackOf().empty() ? reg : *map.FindByName(reg.LoopbackOf());
}

}  // namespace

RawValues SimulatedRead(const RegisterMap& map, const ValueArray& values, const Register& reg)
{
    const Register& source = ReadSource(map, reg);
    const Register& holder = map.Holder(source);
    const auto first = values.begin() + static_cast<long>(map.FirstValue(holder));
    if (source.IsBit() && &holder != &source) {
        return {BitOfRaw(holder.type, *first, source.bit) ? 1.0 : 0.0};
    }
    return RawValues(first, first + source.count);
}

bool ChangesState(const RegisterMap& map, const Register& reg, const RawValues& written)
{
    if (reg.resetsDevice) {
        return std::any_of(written.begin(), written.end(),
                           [](const RawValue& v) { return v.Number() != 0.0; });
    }
    return map.Keeps(reg);
}

void SimulatedWrite(const RegisterMap& map, ValueArray& values, const ValueArray& defaults,
                    const Register& reg, const RawValues& written)
{
    if (!ChangesState(map, reg, written)) {
        return;
    }
    if (reg.resetsDevice) {
        values = defaults;
        return;
    }
    const Register& holder = map.Holder(reg);
    const auto first = values.begin() + static_cast<long>(map.FirstValue(holder));
    if (reg.IsBit() && &holder != &reg) {
        *first = WithBit(holder.type, *first, reg.bit, written.at(0).Number() != 0);
        return;
    }
    const auto count = std::min(written.size(), static_cast<std::size_t>(reg.count));
    std::copy_n(written.begin(), count, first);
}

MemoryRegisterStore::MemoryRegisterStore(const RegisterMap& map, ValueArray initial)
    : map_(map), initial_(std::move(initial)), values_(initial_)
{
}

RawValues MemoryRegisterStore::Load(const Register& reg) const
{
    return SimulatedRead(map_, values_, reg);
}

std::optional<std::vector<RawValues>> RegisterStore::LoadTogether(
    const std::vector<const Register*>& /*regs*/, int /*gapWords*/) const
{
    return std::nullopt;
}

void RegisterStore::Change(const Register& reg, const std::function<void(RawValues&)>& change)
{
    auto values = Load(reg);
    change(values);
    Save(reg, values);
}

void RegisterStore::SaveFrom(const Register& reg, const Register& source,
                             const std::function<RawValues(const RawValues&)>& make)
{
    Save(reg, make(Load(source)));
}

void MemoryRegisterStore::Save(const Register& reg, const RawValues& values)
{
    SimulatedWrite(map_, values_, initial_, reg, values);
}

std::unique_ptr<RegisterStore> MakeMemoryStore(int /*serialNumber*/, const RegisterMap& map,
                                               ValueArray initial)
{
    return std::make_unique<MemoryRegisterStore>(map, std::move(initial));
}

}  // namespace corvane_sim
