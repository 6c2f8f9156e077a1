#include "mapfile/ChosenRegisterMap.h"

#include "text/Checksum.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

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

// Whether the stored registers come in name order (names are unique).
bool StoredInNameOrder(const std::vector<Register>& registers)
{
    const Register* last = nullptr;
    for (const auto& reg : registers) {
        if (reg.Stored()) {
            if (last != nullptr && reg.name < last->name) {
                return false;
            }
            last = &reg;
        }
    }
    return true;
}

// What a state file's values depend on: the stored registers' names, types,
// counts and ranges, in name order, and where a map gives them, their kind,
// bit and scaling, which change what a raw value is. Addresses, defaults,
// byte orders, read-only registers and comments may change without losing
// a device's values; a map without the newer columns keeps the tag it had.
// The bounds go in by their bits: formatting 10,000 doubles as text would
// cost more than reading the map.
std::string Fingerprint(const std::vector<Register>& registers)
{
    FingerprintText text;
    // Maps are often written in name order already: then no copy to sort.
    if (StoredInNameOrder(registers)) {
        for (const auto& reg : registers) {
            if (reg.Stored()) {
                AddRegister(text, reg);
            }
        }
    } else {
        std::vector<const Register*> stored;
        for (const auto& reg : registers) {
            if (reg.Stored()) {
                stored.push_back(&reg);
            }
        }
        std::sort(stored.begin(), stored.end(),
                  [](const Register* a, const Register* b) { return a->name < b->name; });
        for (const Register* reg : stored) {
            AddRegister(text, *reg);
        }
    }
    std::string tag;
    AppendHex16(tag, text.Hash());
    return tag;
}

}  // namespace

RegisterMap MapOfFile(MapFile file)
{
    std::string tag = Fingerprint(file.registers);
    return RegisterMap(std::move(file.registers), std::move(tag), std::move(file.text));
}

ChosenMap ChooseRegisterMap(const char* path)
{
    ChosenMap chosen;
    if (path == nullptr || *path == '\0') {
        chosen.map = &StandardRegisterMap();
        return chosen;
    }
    auto loaded = LoadRegisterMapFile(path);
    if (const auto* error = std::get_if<MapFileError>(&loaded)) {
        chosen.problem = Describe(path, *error);
        return chosen;
    }
    chosen.fromFile =
        std::make_unique<const RegisterMap>(MapOfFile(std::move(std::get<MapFile>(loaded))));
    chosen.map = chosen.fromFile.get();
    return chosen;
}

}  // namespace corvane_sim
