#include "mapfile/ChosenRegisterMap.h"

#include "text/Checksum.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace corvane_sim {

namespace {

// The 16 lowercase hex digits of a double's bits, most significant first.
void AppendBits(std::string& text, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendHex16(text, bits);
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

// A stored register's line of the text a fingerprint hashes.
void AppendRegister(std::string& text, const Register& reg)
{
    text += reg.name;
    text += ' ';
    text += std::to_string(static_cast<int>(reg.type));
    text += ' ';
    text += std::to_string(reg.count);
    text += ' ';
    AppendBits(text, TaggedBound(reg.type, reg.min));
    text += ' ';
    AppendBits(text, TaggedBound(reg.type, reg.max));
    if (reg.kind != RegisterKind::Holding) {
        text += " kind " + std::to_string(static_cast<int>(reg.kind));
    }
    if (reg.IsBit()) {
        text += " bit " + std::to_string(reg.bit);
    }
    if (reg.scale != 1 || reg.offset != 0) {
        text += " scale ";
        AppendBits(text, reg.scale);
        text += ' ';
        AppendBits(text, reg.offset);
    }
    if (!reg.ScaleRegister().empty()) {
        text += " scale ";
        text += reg.ScaleRegister();
    }
    if (reg.InSunSpecModel()) {
        text += " sunspec " + std::to_string(reg.sunspecModel) + " " +
                std::to_string(reg.sunspecInstance);
    }
    text += '\n';
}

// What a state file's values depend on: the stored registers' names, types,
// counts and ranges, in name order, and where a map gives them, their kind,
// bit, scaling and SunSpec model, which change what a raw value is. Addresses, defaults,
// byte orders, read-only registers and comments may change without losing
// a device's values; a map without the newer columns keeps the tag it had.
std::string Fingerprint(const RegisterMap& map)
{
    std::vector<const Register*> stored;
    for (const auto& reg : map.Registers()) {
        if (map.HasStateLine(reg)) {
            stored.push_back(&reg);
        }
    }
    std::sort(stored.begin(), stored.end(),
              [](const Register* a, const Register* b) { return a->name < b->name; });
    std::string text;
    text.reserve(stored.size() * 64);
    for (const Register* reg : stored) {
        AppendRegister(text, *reg);
    }
    std::string tag;
    AppendHex16(tag, Fnv1a64(text));
    return tag;
}

}  // namespace

RegisterMap MapOfFile(MapFile file)
{
    RegisterMap map(std::move(file.registers), {}, std::move(file.text));
    map.SetStateTag(Fingerprint(map));
    return map;
}

ChosenMap ChooseRegisterMap(const std::string& path)
{
    ChosenMap chosen;
    if (path.empty()) {
        chosen.map = &StandardRegisterMap();
        return chosen;
    }
    auto loaded = LoadRegisterMapFile(path);
    if (const auto* error = std::get_if<MapFileError>(&loaded)) {
        chosen.problem = Describe(path, *error);
        chosen.hint = error->hint;
        return chosen;
    }
    chosen.fromFile =
        std::make_unique<const RegisterMap>(MapOfFile(std::move(std::get<MapFile>(loaded))));
    chosen.map = chosen.fromFile.get();
    return chosen;
}

}  // namespace corvane_sim
