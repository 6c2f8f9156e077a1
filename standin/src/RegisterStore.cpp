#include "RegisterStore.h"

#include "DeviceIdentity.h"

#include <algorithm>

namespace corvane_sim {

std::vector<double> simulatedRead(const RegisterValues& values, const Register& reg) {
    const std::string& source = reg.loopbackOf.empty() ? reg.name : reg.loopbackOf;
    auto it = values.find(source);
    if (it == values.end()) {
        return std::vector<double>(static_cast<std::size_t>(reg.count), reg.defaultValue);
    }
    return it->second;
}

bool changesState(const Register& reg, const std::vector<double>& written) {
    if (reg.resetsDevice) {
        return std::any_of(written.begin(), written.end(), [](double v) { return v != 0.0; });
    }
    return reg.stored();
}

void simulatedWrite(RegisterValues& values, const RegisterValues& defaults, const Register& reg,
                    const std::vector<double>& written) {
    if (!changesState(reg, written)) {
        return;
    }
    if (reg.resetsDevice) {
        values = defaults;
    } else {
        values[reg.name] = written;
    }
}

MemoryRegisterStore::MemoryRegisterStore(RegisterValues initial)
    : initial_(std::move(initial)), values_(initial_) {}

std::vector<double> MemoryRegisterStore::load(const Register& reg) const {
    return simulatedRead(values_, reg);
}

void MemoryRegisterStore::save(const Register& reg, const std::vector<double>& values) {
    simulatedWrite(values_, initial_, reg, values);
}

std::unique_ptr<RegisterStore> makeMemoryStore(const SimDevice& device, const RegisterMap& map) {
    return std::make_unique<MemoryRegisterStore>(initialValues(device, map));
}

}  // namespace corvane_sim
