#include "registers/RegisterMap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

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

// Where a register sorts among those by address, in one number: SunSpec
// rows after the fixed ones, by model and instance; then by kind, then
// address, whole registers before the bit rows at their address. Model,
// instance, kind, address and bit in 16, 8, 2, 32 and 6 bits.
std::uint64_t PlaceOf(int model, int instance, RegisterKind kind, int address, int bit)
{
    const auto field = [](std::uint64_t value, int bits, int shift) {
        return (value & ((std::uint64_t{1} << bits) - 1)) << shift;
    };
    return field(static_cast<std::uint64_t>(model), 16, 48) |
           field(static_cast<std::uint64_t>(instance), 8, 40) |
           field(static_cast<std::uint64_t>(kind), 2, 38) |
           field(static_cast<std::uint32_t>(address), 32, 6) |
           field(static_cast<std::uint64_t>(bit + 1), 6, 0);
}

std::uint64_t PlaceOf(const Register& reg)
{
    return PlaceOf(reg.sunspecModel, reg.sunspecInstance, reg.kind, reg.address, reg.bit);
}

// A fixed register of the kind at the address, or a bit of it.
std::uint64_t FixedPlace(RegisterKind kind, int address, int bit)
{
    return PlaceOf(Register::kNoModel, 1, kind, address, bit);
}

// The same word of the same table: the register, or a bit of it.
bool SameWord(std::uint64_t a, std::uint64_t b)
{
    return (a >> 6) == (b >> 6);
}

}  // namespace

void RegisterMap::Index()
{
    const std::size_t n = registers_.size();
    // Sorted by place, then index: a large map sorts its numbers, not its
    // rows, and a map listed in address order is not sorted at all.
    std::vector<std::pair<std::uint64_t, std::size_t>> placed(n);
    for (std::size_t i = 0; i < n; ++i) {
        placed[i] = {PlaceOf(registers_[i]), i};
    }
    if (!std::is_sorted(placed.begin(), placed.end())) {
        std::sort(placed.begin(), placed.end());
    }
    byAddress_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        byAddress_[i] = placed[i].second;
    }
    // The first whole row at a place is the register; later rows there (a
    // checked map has only views) share its values.
    holderOf_.resize(n);
    viewed_.assign(n, false);
    for (std::size_t i = 0; i < n;) {
        const std::size_t first = placed[i].second;
        const bool whole = !registers_[first].IsBit();
        std::size_t end = i;
        for (; end < n && SameWord(placed[end].first, placed[i].first); ++end) {
            const std::size_t at = placed[end].second;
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
    if (address < 0) {
        return nullptr;
    }
    const auto& byAddress = byAddress_;
    // The last register of the kind to start at or below the address.
    const std::uint64_t wanted = FixedPlace(kind, address, 16);
    const auto after = std::upper_bound(
        byAddress.begin(), byAddress.end(), wanted,
        [this](std::uint64_t p, std::size_t i) { return p < PlaceOf(registers_[i]); });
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
    if (address < 0) {
        return {};
    }
    const auto& byAddress = byAddress_;
    const auto first = std::lower_bound(
        byAddress.begin(), byAddress.end(), FixedPlace(kind, address, 0),
        [this](std::size_t i, std::uint64_t p) { return PlaceOf(registers_[i]) < p; });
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
