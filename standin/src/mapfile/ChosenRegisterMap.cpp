#include "mapfile/ChosenRegisterMap.h"

#include "text/Checksum.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane_sim {

namespace {

std::uint64_t Bits(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// What a state file's values depend on: the stored registers' names, types,
// counts and ranges, in name order. Addresses, defaults, read-only registers
// and comments may change without losing a device's values.
std::string Fingerprint(const std::vector<Register>& registers)
{
    std::vector<const Register*> stored;
    for (const auto& reg : registers) {
        if (reg.access == Access::ReadWrite) {
            stored.push_back(&reg);
        }
    }
    std::sort(stored.begin(), stored.end(),
              [](const Register* a, const Register* b) { return a->name < b->name; });
    // The bounds by their bits: formatting 10,000 doubles as text would
    // cost more than reading the map.
    std::string text;
    for (const Register* reg : stored) {
        text += reg->name;
        text += ' ' + std::to_string(static_cast<int>(reg->type)) + ' ' +
                std::to_string(reg->count) + ' ';
        AppendHex16(text, Bits(reg->min));
        text += ' ';
        AppendHex16(text, Bits(reg->max));
        text += '\n';
    }
    std::string tag;
    AppendHex16(tag, Fnv1a64(text));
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
