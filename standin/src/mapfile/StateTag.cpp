#include "StateTag.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace corvane_sim {

namespace {

std::uint64_t Bits(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The text a fingerprint hashes, given piece by piece: FNV-1a of it, with
// no text made.
class FingerprintText {
public:
    FingerprintText() = default;
    explicit FingerprintText(std::uint64_t hash) : hash_(hash) {}
    void Add(std::string_view text) { hash_ = Fnv1a64(text, hash_); }
    void Add(char c) { Add(std::string_view(&c, 1)); }
    void AddWhole(int value)
    {
        // Types, kinds, bits and most counts are one digit.
        if (value >= 0 && value < 10) {
            Add(static_cast<char>('0' + value));
            return;
        }
        std::array<char, 12> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        Add(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }
    // The 16 lowercase hex digits of its bits, most significant first.
    void AddBits(double value)
    {
        const std::uint64_t bits = Bits(value);
        for (int shift = 60; shift >= 0; shift -= 4) {
            Add("0123456789abcdef"[(bits >> shift) & 0xFu]);
        }
    }
    std::uint64_t Hash() const { return hash_; }

private:
    std::uint64_t hash_ = kFnv1a64Start;
};

void AddRegister(FingerprintText& text, const Register& reg)
{
    text.Add(reg.name);
    text.Add(' ');
    text.AddWhole(static_cast<int>(reg.type));
    text.Add(' ');
    text.AddWhole(reg.count);
    text.Add(' ');
    text.AddBits(reg.min);
    text.Add(' ');
    text.AddBits(reg.max);
    if (reg.kind != RegisterKind::Holding) {
        text.Add(" kind ");
        text.AddWhole(static_cast<int>(reg.kind));
    }
    if (reg.IsBit()) {
        text.Add(" bit ");
        text.AddWhole(reg.bit);
    }
    if (reg.scale != 1 || reg.offset != 0) {
        text.Add(" scale ");
        text.AddBits(reg.scale);
        text.Add(' ');
        text.AddBits(reg.offset);
    }
    if (!reg.scaleRegister.empty()) {
        text.Add(" scale ");
        text.Add(reg.scaleRegister);
    }
    text.Add('\n');
}

// What a state file's values depend on: the stored registers' names, types,
// counts and ranges, in name order, and where a map gives them, their kind,
// bit and scaling, which change what a raw value is. Addresses, defaults,
// byte orders, read-only registers and comments may change without losing
// a device's values; a map without the newer columns keeps the tag it had.
// The bounds go in by their bits: formatting 10,000 doubles as text would
// cost more than reading the map.
std::uint64_t SortedFingerprint(const std::vector<Register>& registers)
{
    std::vector<const Register*> stored;
    for (const auto& reg : registers) {
        if (reg.Stored()) {
            stored.push_back(&reg);
        }
    }
    std::sort(stored.begin(), stored.end(),
              [](const Register* a, const Register* b) { return a->name < b->name; });
    FingerprintText text;
    for (const Register* reg : stored) {
        AddRegister(text, *reg);
    }
    return text.Hash();
}

}  // namespace

void StateTagMaker::Add(const Register& reg)
{
    if (!reg.Stored() || !inNameOrder_) {
        return;
    }
    // Names are unique: one below the last is out of order.
    if (anyStored_ && reg.name < lastStored_) {
        inNameOrder_ = false;
        return;
    }
    anyStored_ = true;
    lastStored_ = reg.name;
    FingerprintText text(hash_);
    AddRegister(text, reg);
    hash_ = text.Hash();
}

std::string StateTagMaker::Finish(const std::vector<Register>& registers) const
{
    std::string tag;
    AppendHex16(tag, inNameOrder_ ? hash_ : SortedFingerprint(registers));
    return tag;
}

}  // namespace corvane_sim
