#include "registers/RegisterMap.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <string_view>

namespace corvane_sim {

RegisterMap::RegisterMap(RegisterList table) : registers_(table)
{
    CountValues();
}

RegisterMap::RegisterMap(std::vector<Register> registers, std::string stateTag,
                         std::shared_ptr<const void> text)
    : owned_(std::move(registers)),
      text_(std::move(text)),
      registers_(owned_.data(), owned_.size()),
      stateTag_(std::move(stateTag))
{
    CountValues();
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
    // A map's registers come from a file of at most a few MiB, or a table.
    const auto count = static_cast<std::uint32_t>(registers_.size());
    // Values where every register before holds one: no table for them.
    std::uint32_t i = 0;
    while (i < count && registers_[i].count == 1) {
        ++i;
    }
    valueCount_ = i;
    if (i < count) {
        firstValue_.reserve(count);
        firstValue_.resize(i);
        std::iota(firstValue_.begin(), firstValue_.end(), std::uint32_t{0});
        for (; i < count; ++i) {
            firstValue_.push_back(static_cast<std::uint32_t>(valueCount_));
            valueCount_ += static_cast<std::size_t>(registers_[i].count);
        }
    }
}

const std::vector<std::uint32_t>& RegisterMap::ByAddress() const
{
    std::call_once(*byAddressMade_, [this] { SortByAddress(); });
    return byAddress_;
}

void RegisterMap::SortByAddress() const
{
    const auto count = static_cast<std::uint32_t>(registers_.size());
    const auto placedBefore = [this](std::uint32_t a, std::uint32_t b) {
        return Place::Of(registers_[a]) < Place::Of(registers_[b]);
    };
    byAddress_.resize(count);
    std::iota(byAddress_.begin(), byAddress_.end(), std::uint32_t{0});
    // Most maps list their registers in address order already.
    if (std::is_sorted(byAddress_.begin(), byAddress_.end(), placedBefore)) {
        return;
    }
    // Then by kind, in one pass: a map that mixes kinds often lists each kind
    // in address order, which then needs no sort.
    std::array<std::uint32_t, 5> start{};
    for (const auto& reg : registers_) {
        ++start[static_cast<std::size_t>(reg.kind) + 1];
    }
    for (std::size_t k = 1; k < start.size(); ++k) {
        start[k] += start[k - 1];
    }
    std::array<std::uint32_t, 4> next{start[0], start[1], start[2], start[3]};
    for (std::uint32_t i = 0; i < count; ++i) {
        byAddress_[next[static_cast<std::size_t>(registers_[i].kind)]++] = i;
    }
    for (std::size_t k = 0; k + 1 < start.size(); ++k) {
        const auto first = byAddress_.begin() + static_cast<std::ptrdiff_t>(start[k]);
        const auto last = byAddress_.begin() + static_cast<std::ptrdiff_t>(start[k + 1]);
        if (!std::is_sorted(first, last, placedBefore)) {
            std::stable_sort(first, last, placedBefore);
        }
    }
}

const Register* RegisterMap::FindByName(std::string_view name) const
{
    // The names of a large map often share all but their ends: their last
    // characters tell most apart with no comparison of the whole.
    const auto named = [&](const Register& r) {
        return r.name.size() == name.size() && (name.empty() || r.name.back() == name.back()) &&
               r.name == name;
    };
    auto it = std::find_if(registers_.begin(), registers_.end(), named);
    return it == registers_.end() ? nullptr : &*it;
}

const Register* RegisterMap::FindCovering(RegisterKind kind, int address) const
{
    const auto& byAddress = ByAddress();
    // The last register of the kind to start at or below the address.
    const Place wanted{kind, address, 16};
    const auto after = std::upper_bound(
        byAddress.begin(), byAddress.end(), wanted,
        [this](const Place& p, std::uint32_t i) { return p < Place::Of(registers_[i]); });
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
    const auto& byAddress = ByAddress();
    const auto first = std::lower_bound(
        byAddress.begin(), byAddress.end(), Place{kind, address, 0},
        [this](std::uint32_t i, const Place& p) { return Place::Of(registers_[i]) < p; });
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
