#include "registers/RegisterMap.h"

#include <algorithm>
#include <array>
#include <cstddef>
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

namespace {

// Where a register sorts among those by address: whole registers before the
// bit rows at their address (none share one, in a checked map).
struct Place {
    RegisterKind kind;
    int address;
    int bit;

    static Place Of(const Register* reg) { return {reg->kind, reg->address, reg->bit}; }
    bool operator<(const Place& other) const
    {
        if (kind != other.kind) {
            return kind < other.kind;
        }
        return address != other.address ? address < other.address : bit < other.bit;
    }
};

bool PlacedBefore(const Register* a, const Register* b)
{
    return Place::Of(a) < Place::Of(b);
}

}  // namespace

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
    if (std::is_sorted(byAddress_.begin(), byAddress_.end(), PlacedBefore)) {
        return;
    }
    // Then by kind, in one pass: a map that mixes kinds often lists each kind
    // in address order, which then needs no sort.
    std::array<std::size_t, 5> start{};
    for (const auto& reg : registers_) {
        ++start[static_cast<std::size_t>(reg.kind) + 1];
    }
    for (std::size_t k = 1; k < start.size(); ++k) {
        start[k] += start[k - 1];
    }
    std::array<std::size_t, 4> next{start[0], start[1], start[2], start[3]};
    for (const auto& reg : registers_) {
        byAddress_[next[static_cast<std::size_t>(reg.kind)]++] = &reg;
    }
    for (std::size_t k = 0; k + 1 < start.size(); ++k) {
        const auto first = byAddress_.begin() + static_cast<std::ptrdiff_t>(start[k]);
        const auto last = byAddress_.begin() + static_cast<std::ptrdiff_t>(start[k + 1]);
        if (!std::is_sorted(first, last, PlacedBefore)) {
            std::stable_sort(first, last, PlacedBefore);
        }
    }
}

const Register* RegisterMap::FindByName(std::string_view name) const
{
    auto it = std::find_if(registers_.begin(), registers_.end(),
                           [&](const Register& r) { return r.name == name; });
    return it == registers_.end() ? nullptr : &*it;
}

const Register* RegisterMap::FindCovering(RegisterKind kind, int address) const
{
    // The last register of the kind to start at or below the address.
    const Place wanted{kind, address, 16};
    const auto after =
        std::upper_bound(byAddress_.begin(), byAddress_.end(), wanted,
                         [](const Place& p, const Register* reg) { return p < Place::Of(reg); });
    if (after == byAddress_.begin()) {
        return nullptr;
    }
    const Register* reg = *std::prev(after);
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
    const auto first =
        std::lower_bound(byAddress_.begin(), byAddress_.end(), Place{kind, address, 0},
                         [](const Register* reg, const Place& p) { return Place::Of(reg) < p; });
    std::vector<const Register*> bits;
    for (auto it = first; it != byAddress_.end() && (*it)->kind == kind &&
                          (*it)->address == address && (*it)->IsBit();
         ++it) {
        bits.push_back(*it);
    }
    return bits;
}

}  // namespace corvane_sim
