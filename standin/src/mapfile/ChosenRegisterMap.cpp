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

// The text a fingerprint hashes, given piece by piece.
class FingerprintText {
public:
    void Add(std::string_view text) { hash_ = Fnv1a64(text, hash_); }
    void Add(char c) { Add(std::string_view(&c, 1)); }
    void AddWhole(long long value)
    {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        Add(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }
    void AddBits(double value)
    {
        std::uint64_t bits = Bits(value);
        std::array<char, 16> hex{};
        for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit, bits >>= 4) {
            *digit = "0123456789abcdef"[bits & 0xFu];
        }
        Add(std::string_view(hex.data(), hex.size()));
    }
    std::uint64_t Hash() const { return hash_; }

private:
    std::uint64_t hash_ = kFnv1a64Start;
};

// What a state file's values depend on: the stored registers' names, types,
// counts and ranges, in name order, and where a map gives them, their kind,
// bit and scaling, which change what a raw value is. Addresses, defaults,
// byte orders, read-only registers and comments may change without losing
// a device's values; a map without the newer columns keeps the tag it had.
std::string Fingerprint(const std::vector<Register>& registers)
{
    std::vector<const Register*> stored;
    stored.reserve(registers.size());
    for (const auto& reg : registers) {
        if (reg.access == Access::ReadWrite) {
            stored.push_back(&reg);
        }
    }
    const auto byName = [](const Register* a, const Register* b) { return a->name < b->name; };
    // Maps are often written in name order already.
    if (!std::is_sorted(stored.begin(), stored.end(), byName)) {
        std::sort(stored.begin(), stored.end(), byName);
    }
    // The bounds by their bits: formatting 10,000 doubles as text would
    // cost more than reading the map.
    FingerprintText text;
    for (const Register* reg : stored) {
        text.Add(reg->name);
        text.Add(' ');
        text.AddWhole(static_cast<int>(reg->type));
        text.Add(' ');
        text.AddWhole(reg->count);
        text.Add(' ');
        text.AddBits(reg->min);
        text.Add(' ');
        text.AddBits(reg->max);
        if (reg->kind != RegisterKind::Holding) {
            text.Add(" kind ");
            text.AddWhole(static_cast<int>(reg->kind));
        }
        if (reg->IsBit()) {
            text.Add(" bit ");
            text.AddWhole(reg->bit);
        }
        if (reg->scale != 1 || reg->offset != 0) {
            text.Add(" scale ");
            text.AddBits(reg->scale);
            text.Add(' ');
            text.AddBits(reg->offset);
        }
        if (!reg->scaleRegister.empty()) {
            text.Add(" scale ");
            text.Add(reg->scaleRegister);
        }
        text.Add('\n');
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
