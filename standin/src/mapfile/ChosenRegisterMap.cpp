#include "mapfile/ChosenRegisterMap.h"

#include "text/Checksum.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace corvane_sim {

namespace {

std::uint64_t Bits(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// The text a fingerprint hashes, given piece by piece: FNV-1a of it, with
// no text made.
class FingerprintText {
public:
    void Add(std::string_view text) { hash_ = Fnv1a64(text, hash_); }
    void Add(char c) { Add(std::string_view(&c, 1)); }
    std::uint64_t Hash() const { return hash_; }
    void SetHash(std::uint64_t hash) { hash_ = hash; }

private:
    std::uint64_t hash_ = kFnv1a64Start;
};

// The same pieces written out, for a text hashed again and again.
struct PlainText {
    void Add(std::string_view piece) { text.append(piece); }
    void Add(char c) { text.push_back(c); }
    std::string text;
};

template <typename Out>
void AddWhole(Out& out, int value)
{
    // Types, kinds, bits and most counts are one digit.
    if (value >= 0 && value < 10) {
        out.Add(static_cast<char>('0' + value));
        return;
    }
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.Add(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

// The 16 lowercase hex digits of its bits, most significant first.
template <typename Out>
void AddBits(Out& out, double value)
{
    const auto digits = Hex16(Bits(value));
    out.Add(std::string_view(digits.data(), digits.size()));
}

// A bound as tags have always had it: a 64-bit integer's upper limit was
// once the largest double below it, and a device's values must not be lost
// for a limit that only became exact.
double TaggedBound(DataType type, double bound)
{
    if (type == DataType::Int64 && bound == 0x1p63) {
        return 0x1p63 - 1024;
    }
    if (type == DataType::UInt64 && bound == 0x1p64) {
        return 0x1p64 - 2048;
    }
    return bound;
}

// A register's line after its name: what many registers of a map share.
template <typename Out>
void AddShape(Out& out, const Register& reg)
{
    out.Add(' ');
    AddWhole(out, static_cast<int>(reg.type));
    out.Add(' ');
    AddWhole(out, reg.count);
    out.Add(' ');
    AddBits(out, TaggedBound(reg.type, reg.min));
    out.Add(' ');
    AddBits(out, TaggedBound(reg.type, reg.max));
    if (reg.kind != RegisterKind::Holding) {
        out.Add(" kind ");
        AddWhole(out, static_cast<int>(reg.kind));
    }
    if (reg.IsBit()) {
        out.Add(" bit ");
        AddWhole(out, reg.bit);
    }
    if (reg.scale != 1 || reg.offset != 0) {
        out.Add(" scale ");
        AddBits(out, reg.scale);
        out.Add(' ');
        AddBits(out, reg.offset);
    }
    if (!reg.ScaleRegister().empty()) {
        out.Add(" scale ");
        out.Add(reg.ScaleRegister());
    }
    out.Add('\n');
}

// A text hashed again and again, from whatever state the hash has reached.
// Each byte's xor changes only the hash's low byte, and the low byte's own
// course through the text depends on nothing above it (a product's low
// byte comes from its factors' low bytes); so hashing the text from state
// h gives h × prime^length plus a term set by h's low byte alone. The 256
// terms are worked out once, as 256 hashes side by side, which run at the
// multiplier's full rate rather than one multiplication a byte after
// another; each later hash of the text is then a multiplication and a
// look-up.
class RepeatedText {
public:
    explicit RepeatedText(std::string_view text)
    {
        std::array<std::uint64_t, 256> from{};
        for (std::size_t low = 0; low < from.size(); ++low) {
            from[low] = low;
        }
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            for (auto& hash : from) {
                hash = (hash ^ byte) * kFnvPrime;
            }
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            power_ *= kFnvPrime;
        }
        for (std::size_t low = 0; low < from.size(); ++low) {
            term_[low] = from[low] - static_cast<std::uint64_t>(low) * power_;
        }
    }

    std::uint64_t HashFrom(std::uint64_t hash) const { return hash * power_ + term_[hash & 0xFFu]; }

private:
    std::uint64_t power_ = 1;
    std::array<std::uint64_t, 256> term_{};
};

// What a register's line after its name is made of.
struct Shape {
    std::uint64_t min;
    std::uint64_t max;
    std::uint64_t scale;
    std::uint64_t offset;
    std::string_view scaleRegister;
    int type;
    int count;
    int kind;
    int bit;

    static Shape Of(const Register& reg)
    {
        return {Bits(reg.min),
                Bits(reg.max),
                Bits(reg.scale),
                Bits(reg.offset),
                reg.ScaleRegister(),
                static_cast<int>(reg.type),
                reg.count,
                static_cast<int>(reg.kind),
                reg.bit};
    }
    bool operator==(const Shape& other) const
    {
        return min == other.min && max == other.max && scale == other.scale &&
               offset == other.offset && type == other.type && count == other.count &&
               kind == other.kind && bit == other.bit && scaleRegister == other.scaleRegister;
    }
    std::size_t Slot() const
    {
        std::uint64_t mixed =
            min ^ (max * 0x9E3779B97F4A7C15ULL) ^ (scale * 0xC2B2AE3D27D4EB4FULL) ^ offset ^
            static_cast<std::uint64_t>(type + 16 * count) ^
            (static_cast<std::uint64_t>(kind + 4 * bit) << 40) ^ scaleRegister.size();
        mixed *= 0xFF51AFD7ED558CCDULL;
        return static_cast<std::size_t>(mixed >> 58);  // one of 64
    }
};

// The shapes of a map's lines, each hashed the plain way until it has come
// often enough to pay for its terms (about 64 lines' worth of multiplying).
class Shapes {
public:
    void Add(FingerprintText& text, const Register& reg)
    {
        const Shape shape = Shape::Of(reg);
        Entry* entry = Find(shape);
        if (entry != nullptr && entry->repeated) {
            text.SetHash(entry->repeated->HashFrom(text.Hash()));
            return;
        }
        AddShape(text, reg);
        if (entry != nullptr && ++entry->seen == kSeenBeforeTerms) {
            PlainText plain;
            AddShape(plain, reg);
            entry->repeated = std::make_unique<RepeatedText>(plain.text);
        }
    }

private:
    static constexpr int kSeenBeforeTerms = 64;
    // Most maps have a few dozen shapes; past this many, the rest are
    // hashed the plain way.
    static constexpr std::size_t kMostShapes = 48;

    struct Entry {
        Shape shape;
        int seen = 0;
        std::unique_ptr<RepeatedText> repeated;
    };

    // The shape's entry, made if new and there is room, or null.
    Entry* Find(const Shape& shape)
    {
        for (std::size_t i = shape.Slot();; i = (i + 1) % slots_.size()) {
            Entry* entry = slots_[i].get();
            if (entry == nullptr) {
                if (used_ == kMostShapes) {
                    return nullptr;
                }
                ++used_;
                slots_[i] = std::make_unique<Entry>(Entry{shape, 0, nullptr});
                return slots_[i].get();
            }
            if (entry->shape == shape) {
                return entry;
            }
        }
    }

    std::array<std::unique_ptr<Entry>, 64> slots_{};
    std::size_t used_ = 0;
};

void AddRegister(FingerprintText& text, Shapes& shapes, const Register& reg)
{
    text.Add(reg.name);
    shapes.Add(text, reg);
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
    Shapes shapes;
    // Maps are often written in name order already: hashed as they come, in
    // one pass with no copy to sort, unless a name out of order turns up.
    // Names are unique. A shape's terms hold whatever the order.
    const Register* last = nullptr;
    bool inNameOrder = true;
    for (const auto& reg : registers) {
        if (!reg.Stored()) {
            continue;
        }
        if (last != nullptr && reg.name < last->name) {
            inNameOrder = false;
            break;
        }
        last = &reg;
        AddRegister(text, shapes, reg);
    }
    if (!inNameOrder) {
        std::vector<const Register*> stored;
        for (const auto& reg : registers) {
            if (reg.Stored()) {
                stored.push_back(&reg);
            }
        }
        std::sort(stored.begin(), stored.end(),
                  [](const Register* a, const Register* b) { return a->name < b->name; });
        text = FingerprintText();
        for (const Register* reg : stored) {
            AddRegister(text, shapes, *reg);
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
