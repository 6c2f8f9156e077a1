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

// Where a register sorts among those by address: by kind, then address,
// whole registers before the bit rows at their address (none share one, in
// a checked map), in one number.
std::uint64_t PlaceOf(RegisterKind kind, int address, int bit)
{
    return (static_cast<std::uint64_t>(kind) << 40) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(address)) << 8) |
           static_cast<std::uint64_t>(bit + 1);
}

std::uint64_t PlaceOf(const Register& reg)
{
    return PlaceOf(reg.kind, reg.address, reg.bit);
}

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
    // Kind by kind, each in the order the map lists it: most often its
    // address order already.
    std::vector<std::pair<std::uint64_t, std::size_t>> placed;
    placed.reserve(registers_.size());
    for (const RegisterKind kind :
         {RegisterKind::Holding, RegisterKind::Input, RegisterKind::Coil, RegisterKind::Discrete}) {
        const auto first = placed.size();
        for (std::size_t i = 0; i < registers_.size(); ++i) {
            if (registers_[i].kind == kind) {
                placed.emplace_back(PlaceOf(registers_[i]), i);
            }
        }
        const auto begin = placed.begin() + static_cast<std::ptrdiff_t>(first);
        if (!std::is_sorted(begin, placed.end())) {
            std::sort(begin, placed.end());
        }
    }
    byAddress_.reserve(placed.size());
    for (const auto& [place, index] : placed) {
        byAddress_.push_back(index);
    }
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
    const std::uint64_t wanted = PlaceOf(kind, address, 16);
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
        byAddress.begin(), byAddress.end(), PlaceOf(kind, address, 0),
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
