/*
 * Reads and writes simulated registers in a map keyed by register name. The free functions hold
 * the rules, and the in-memory store passes them its current and initial values. A write that
 * counts as a change replaces one entry or, for a reset register, puts all the initial values
 * back.
 */
#include "RegisterStore.h"

#include "DeviceIdentity.h"

#include <algorithm>

namespace corvane_sim {

std::vector<double> SimulatedRead(const RegisterValues& values, const Register& reg)
{
    // A loopback register reads another register's entry; if that is missing, its own count and
    // default apply.
    const std::string& source = reg.loopbackOf.empty() ? reg.name : reg.loopbackOf;
    auto it = values.find(source);
    if (it == values.end()) {
        return std::vector<double>(static_cast<std::size_t>(reg.count), reg.defaultValue);
    }
    return it->second;
}

bool ChangesState(const Register& reg, const std::vector<double>& written)
{
    // Writing only zeros, or no values, to a reset register leaves the device as it is.
    if (reg.resetsDevice) {
        return std::any_of(written.begin(), written.end(), [](double v) { return v != 0.0; });
    }
    return reg.Stored();
}

void SimulatedWrite(RegisterValues& values, const RegisterValues& defaults, const Register& reg,
                    const std::vector<double>& written)
{
    if (!ChangesState(reg, written)) {
        return;
    }
    if (reg.resetsDevice) {
        values = defaults;
    } else {
        values[reg.name] = written;
    }
}

MemoryRegisterStore::MemoryRegisterStore(RegisterValues initial)
    : initial_(std::move(initial)), values_(initial_)
{
}

std::vector<double> MemoryRegisterStore::Load(const Register& reg) const
{
    return SimulatedRead(values_, reg);
}

void MemoryRegisterStore::Save(const Register& reg, const std::vector<double>& values)
{
    SimulatedWrite(values_, initial_, reg, values);
}

std::unique_ptr<RegisterStore> MakeMemoryStore(const SimDevice& device, const RegisterMap& map)
{
    return std::make_unique<MemoryRegisterStore>(InitialValues(device, map));
}

}  // namespace corvane_sim
