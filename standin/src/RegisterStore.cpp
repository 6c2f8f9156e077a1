#include "RegisterStore.h"

#include "DeviceIdentity.h"

namespace corvane_sim {

void applyChanges(RegisterValues& values, const std::vector<RegisterChange>& changes) {
    for (const auto& change : changes) {
        auto it = values.find(change.reg->name);
        if (it != values.end() && change.element < it->second.size()) {
            it->second[change.element] = change.value;
        }
    }
}

MemoryRegisterStore::MemoryRegisterStore(RegisterValues initial)
    : initial_(std::move(initial)), values_(initial_) {}

std::vector<double> MemoryRegisterStore::load(const Register& reg) const {
    auto it = values_.find(reg.name);
    if (it == values_.end()) {
        return std::vector<double>(static_cast<std::size_t>(reg.count), reg.defaultValue);
    }
    return it->second;
}

void MemoryRegisterStore::save(const std::vector<RegisterChange>& changes) {
    applyChanges(values_, changes);
}

void MemoryRegisterStore::reset() { values_ = initial_; }

std::unique_ptr<RegisterStore> makeMemoryStore(const SimDevice& device, const RegisterMap& map) {
    return std::make_unique<MemoryRegisterStore>(initialValues(device, map));
}

}  // namespace corvane_sim
