#include "ChosenRegisterMap.h"

#include "StateFile.h"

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

std::string Hex(std::uint64_t value)
{
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) {
        hex[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xFu];
    }
    return hex;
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
                std::to_string(row->count) + ' ' + Hex(Bits(row->min)) + ' ' + Hex(Bits(row->max)) +
                '\n';
    }
    return Hex(StateChecksum(text));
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
        chosen.problem = std::string(kRegisterMapVariable) + ": " + Describe(path, *error);
        return chosen;
    }
    chosen.fromFile =
        std::make_unique<const RegisterMap>(MapFromRows(std::get<std::vector<MapFileRow>>(loaded)));
    chosen.map = chosen.fromFile.get();
    return chosen;
}

}  // namespace corvane_sim
