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
std::string Fingerprint(const std::vector<MapFileRow>& rows)
{
    std::vector<const MapFileRow*> stored;
    for (const auto& row : rows) {
        if (row.access == Access::ReadWrite) {
            stored.push_back(&row);
        }
    }
    std::sort(stored.begin(), stored.end(),
              [](const MapFileRow* a, const MapFileRow* b) { return a->name < b->name; });
    // The bounds by their bits: formatting 10,000 doubles as text would
    // cost more than reading the map.
    std::string text;
    for (const MapFileRow* row : stored) {
        text += row->name + ' ' + std::to_string(static_cast<int>(row->type)) + ' ' +
                std::to_string(row->count) + ' ';
        AppendHex16(text, Bits(row->min));
        text += ' ';
        AppendHex16(text, Bits(row->max));
        text += '\n';
    }
    std::string tag;
    AppendHex16(tag, Fnv1a64(text));
    return tag;
}

}  // namespace

RegisterMap MapFromRows(const std::vector<MapFileRow>& rows)
{
    std::vector<Register> registers;
    registers.reserve(rows.size());
    for (const auto& row : rows) {
        Register reg{row.name, row.address,      row.type, row.access, row.min,
                     row.max,  row.defaultValue, row.unit, row.count};
        reg.wordOrder = row.wordOrder;
        registers.push_back(std::move(reg));
    }
    return RegisterMap(std::move(registers), Fingerprint(rows));
}

ChosenMap ChooseRegisterMap(const char* path)
{
    ChosenMap chosen;
    if (path == nullptr || *path == '\0') {
        chosen.map = &StandardRegisterMap();
        return chosen;
    }
    const auto loaded = LoadRegisterMapFile(path);
    if (const auto* error = std::get_if<MapFileError>(&loaded)) {
        chosen.problem = Describe(path, *error);
        return chosen;
    }
    chosen.fromFile =
        std::make_unique<const RegisterMap>(MapFromRows(std::get<std::vector<MapFileRow>>(loaded)));
    chosen.map = chosen.fromFile.get();
    return chosen;
}

}  // namespace corvane_sim
