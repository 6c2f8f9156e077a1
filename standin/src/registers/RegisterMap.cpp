#include "registers/RegisterMap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>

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
// bit rows at their address, rows of one place in map order; SunSpec rows
// last, by model and instance.
struct Place {
    int model;
    int instance;
    RegisterKind kind;
    int address;
    int bit;
    std::size_t index;

    static Place Of(const Register& reg, std::size_t index)
    {
        return {reg.sunspecModel, reg.sunspecInstance, reg.kind, reg.address, reg.bit, index};
    }
    // The same register, or a bit of it.
    bool SameWordAs(const Place& other) const
    {
        return model == other.model && instance == other.instance && kind == other.kind &&
               address == other.address;
    }
    bool operator<(const Place& other) const
    {
        return std::tie(model, instance, kind, address, bit, index) <
               std::tie(other.model, other.instance, other.kind, other.address, other.bit,
                        other.index);
    }
};

}  // namespace

// A register's place as one number that sorts as Place does, but for the
// index: model, instance, kind, address and bit in 16, 8, 2, 16 and 6 bits.
std::uint64_t PlaceKey(const Register& reg)
{
    const auto field = [](int value, int bits, int shift) {
        return (static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << bits) - 1)) << shift;
    };
    return field(reg.sunspecModel, 16, 32) | field(reg.sunspecInstance, 8, 24) |
           field(static_cast<int>(reg.kind), 2, 22) | field(reg.address, 16, 6) |
           field(reg.bit + 1, 6, 0);
}

void RegisterMap::Index()
{
    const std::size_t n = registers_.size();
    // Sorted by key, then index: a large map sorts its keys, not its rows.
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed(n);
    for (std::size_t i = 0; i < n; ++i) {
        keyed[i] = {PlaceKey(registers_[i]), i};
    }
    std::sort(keyed.begin(), keyed.end());
    byAddress_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        byAddress_[i] = keyed[i].second;
    }
    const auto place = [this](std::size_t i) { return Place::Of(registers_[i], i); };
    // The first whole row at a place is the register; later rows there (a
    // checked map has only views) share its values.
    holderOf_.resize(n);
    viewed_.assign(n, false);
    for (std::size_t i = 0; i < n;) {
        const std::size_t first = byAddress_[i];
        const bool whole = !registers_[first].IsBit();
        std::size_t end = i;
        for (; end < n && place(byAddress_[end]).SameWordAs(place(first)); ++end) {
            const std::size_t at = byAddress_[end];
            holderOf_[at] = whole ? first : at;
            viewed_[first] = viewed_[first] || (whole && at != first);
        }
        i = end;
    }
    keeps_.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        keeps_[holderOf_[i]] = keeps_[holderOf_[i]] || registers_[i].Stored();
    }
    firstValue_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (holderOf_[i] == i) {
            firstValue_[i] = valueCount_;
            valueCount_ += static_cast<std::size_t>(registers_[i].count);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        firstValue_[i] = firstValue_[holderOf_[i]];
    }
    // Only registers at fixed addresses are found by address, and of those
    // only what the views view.
    byAddress_.erase(std::remove_if(byAddress_.begin(), byAddress_.end(),
                                    [this](std::size_t i) {
                                        return registers_[i].InSunSpecModel() || holderOf_[i] != i;
                                    }),
                     byAddress_.end());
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
    const Place wanted{Register::kNoModel, 1, kind, address, 16, 0};
    const auto after = std::upper_bound(
        byAddress.begin(), byAddress.end(), wanted,
        [this](const Place& p, std::size_t i) { return p < Place::Of(registers_[i], i); });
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
        byAddress.begin(), byAddress.end(), Place{Register::kNoModel, 1, kind, address, 0, 0},
        [this](std::size_t i, const Place& p) { return Place::Of(registers_[i], i) < p; });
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
