#include "RegisterStore.h"

#include "DeviceIdentity.h"

namespace corvane_sim {

MemoryRegisterStore::MemoryRegisterStore(RegisterValues initial) : values_(std::move(initial)) {}

std::vector<double> MemoryRegisterStore::load(const Register& reg) const {
    auto it = values_.find(reg.name);
    if (it == values_.end()) {
        return std::vector<double>(static_cast<std::size_t>(reg.count), reg.defaultValue);
    }
    return it->second;
}

void MemoryRegisterStore::save(const Register& reg, const std::vector<double>& values) {
    values_[reg.name] = values;
}

std::unique_ptr<RegisterStore> makeMemoryStore(const SimDevice& device, const RegisterMap& map) {
    return std::make_unique<MemoryRegisterStore>(initialValues(device, map));
}

}  // namespace corvane_sim
