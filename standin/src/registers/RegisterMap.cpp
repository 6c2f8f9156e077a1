#include "registers/RegisterMap.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace corvane_sim {

RegisterMap::RegisterMap(RegisterList table) : registers_(table)
{
    Index();
}

RegisterMap::RegisterMap(std::vector<Register> registers, std::string stateTag,
                         std::shared_ptr<const void> text)
    : owned_(std::move(registers)),
      text_(std::move(text)),
      registers_(owned_.data(), owned_.size()),
      stateTag_(std::move(stateTag))
{
    Index();
}

void RegisterMap::Index()
{
    firstValue_.reserve(registers_.size());
    byAddress_.reserve(registers_.size());
    for (const auto& reg : registers_) {
        firstValue_.push_back(valueCount_);
        valueCount_ += static_cast<std::size_t>(reg.count);
        byAddress_.push_back(&reg);
    }
    // Most maps list their registers in address order already.
    const auto byStart = [](const Register* a, const Register* b) {
        return a->address < b->address;
    };
    if (!std::is_sorted(byAddress_.begin(), byAddress_.end(), byStart)) {
        std::sort(byAddress_.begin(), byAddress_.end(), byStart);
    }
}

const Register* RegisterMap::FindByName(std::string_view name) const
{
    auto it = std::find_if(registers_.begin(), registers_.end(),
                           [&](const Register& r) { return r.name == name; });
    return it == registers_.end() ? nullptr : &*it;
}

const Register* RegisterMap::FindCovering(int address) const
{
    // The last register to start at or below the address.
    const auto after =
        std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                         [](int wanted, const Register* reg) { return wanted < reg->address; });
    if (after == byAddress_.begin()) {
        return nullptr;
    }
    const Register* reg = *std::prev(after);
    return address < reg->address + reg->Words() ? reg : nullptr;
}

const Register* RegisterMap::FindByAddress(int address) const
{
    const Register* reg = FindCovering(address);
    return reg != nullptr && reg->address == address ? reg : nullptr;
}

}  // namespace corvane_sim
