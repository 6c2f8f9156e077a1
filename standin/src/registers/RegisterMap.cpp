#include "registers/RegisterMap.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>

namespace corvane_sim {

RegisterMap::RegisterMap(RegisterList table) : registers_(table)
{
    CountValues();
    SortByAddress();
}

RegisterMap::RegisterMap(std::vector<Register> registers, std::string stateTag,
                         std::shared_ptr<const void> text)
    : owned_(std::move(registers)),
      text_(std::move(text)),
      registers_(owned_.data(), owned_.size()),
      stateTag_(std::move(stateTag))
{
    CountValues();
    SortByAddress();
}

namespace {

// Where a register sorts among those by address: whole registers before the
// bit rows at their address (none share one, in a checked map).
struct Place {
    RegisterKind kind;
    int address;
    int bit;

    static Place Of(const Register& reg) { return {reg.kind, reg.address, reg.bit}; }
    bool operator<(const Place& other) const
    {
        if (kind != other.kind) {
            return kind < other.kind;
        }
        return address != other.address ? address < other.address : bit < other.bit;
    }
};

}  // namespace

void RegisterMap::CountValues()
{
    firstValue_.reserve(registers_.size());
    for (const auto& reg : registers_) {
        firstValue_.push_back(valueCount_);
        valueCount_ += static_cast<std::size_t>(reg.count);
    }
}

void RegisterMap::SortByAddress()
{
    byAddress_.resize(registers_.size());
    std::iota(byAddress_.begin(), byAddress_.end(), std::size_t{0});
    std::sort(byAddress_.begin(), byAddress_.end(), [this](std::size_t a, std::size_t b) {
        return Place::Of(registers_[a]) < Place::Of(registers_[b]);
    });
}

const Register* RegisterMap::FindByName(std::string_view name) const
{
    const auto it = std::find_if(registers_.begin(), registers_.end(),
                                 [&](const Register& r) { return r.name == name; });
    return it == registers_.end() ? nullptr : &*it;
}

const Register* RegisterMap::FindCovering(RegisterKind kind, int address) const
{
    const auto& byAddress = byAddress_;
    // The last register of the kind to start at or below the address.
    const Place wanted{kind, address, 16};
    const auto after = std::upper_bound(
        byAddress.begin(), byAddress.end(), wanted,
        [this](const Place& p, std::size_t i) { return p < Place::Of(registers_[i]); });
    if (after == byAddress.begin()) {
        return nullptr;
    }
    const Register* reg = &registers_[*std::prev(after)];
    if (reg->kind != kind || reg->IsBit()) {
        return nullptr;
    }
    return address < reg->address + reg->Words() ? reg : nullptr;
}

const Register* RegisterMap::FindByAddress(RegisterKind kind, int address) const
{
    const Register* reg = FindCovering(kind, address);
    return reg != nullptr && reg->address == address ? reg : nullptr;
}

std::vector<const Register*> RegisterMap::BitsAt(RegisterKind kind, int address) const
{
    const auto& byAddress = byAddress_;
    const auto first = std::lower_bound(
        byAddress.begin(), byAddress.end(), Place{kind, address, 0},
        [this](std::size_t i, const Place& p) { return Place::Of(registers_[i]) < p; });
    std::vector<const Register*> bits;
    for (auto it = first; it != byAddress.end(); ++it) {
        const Register& reg = registers_[*it];
        if (reg.kind != kind || reg.address != address || !reg.IsBit()) {
            break;
        }
        bits.push_back(&reg);
    }
    return bits;
}

}  // namespace corvane_sim
