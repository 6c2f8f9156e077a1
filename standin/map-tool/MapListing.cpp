#include "MapListing.h"

#include "OutputText.h"

#include "registers/RegisterAccess.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace corvane_sim {

namespace {

// The columns, in the order every format gives them.
enum Column {
    kName,
    kKind,
    kAddress,
    kBit,
    kRegister,
    kModel,
    kInstance,
    kType,
    kCount,
    kOrder,
    kScale,
    kAccess,
    kUnit,
    kDescription,
    kColumns
};

constexpr std::array<const char*, kColumns> kCsvNames{
    "name", "kind",  "address", "bit",   "register", "sunspec_model", "sunspec_instance",
    "type", "count", "order",   "scale", "access",   "unit",          "description"};
constexpr std::array<const char*, kColumns> kTableNames{
    "NAME", "KIND",  "ADDRESS", "BIT",   "REGISTER", "MODEL", "INSTANCE",
    "TYPE", "COUNT", "ORDER",   "SCALE", "ACCESS",   "UNIT",  "DESCRIPTION"};
// Which hold numbers, for JSON.
constexpr std::array<bool, kColumns> kNumbers{false, false, true,  true,  false, true,  true,
                                              false, true,  false, false, false, false, false};

// "0.1", "10^W_SF", "0.5+-40": the factor (a number or the register whose
// power of ten it is), then the offset; empty for a value that is its raw
// value.
std::string ScaleText(const Register& reg)
{
    if (!reg.Scaled()) {
        return {};
    }
    std::string text = reg.ScaleRegister().empty() ? ShortestText(reg.scale)
                                                   : "10^" + std::string(reg.ScaleRegister());
    if (reg.offset != 0) {
        text += "+" + ShortestText(reg.offset);
    }
    return text;
}

// What the programs may do with it by name, the one rule read-name and
// write-name go by.
std::string AccessText(const Register& reg)
{
    const bool read = CanRead(reg);
    const bool write = CanWrite(reg);
    if (read || write) {
        return read && write ? "read-write" : read ? "read" : "write";
    }
    return reg.count != 1 ? "text" : "none";
}

std::string OrderText(const Register& reg)
{
    if (IsBitKind(reg.kind) || reg.IsBit()) {
        return {};
    }
    if (ValueBytes(reg.type) <= 2) {
        return SwapsBytes(reg.byteOrder) ? "BA" : "AB";
    }
    return std::string(NameOf(kByteOrderNames, reg.byteOrder));
}

std::array<std::string, kColumns> CellsOf(const Register& reg)
{
    std::array<std::string, kColumns> cells;
    cells[kName] = std::string(reg.name);
    cells[kKind] = std::string(NameOf(kRegisterKindNames, reg.kind));
    cells[kAddress] = std::to_string(reg.address);
    cells[kBit] = reg.IsBit() ? std::to_string(reg.bit) : "";
    // A SunSpec row's address is its offset in a model the device places.
    cells[kRegister] = reg.InSunSpecModel() ? "" : RegisterNumberOf(reg.kind, reg.address);
    if (reg.InSunSpecModel()) {
        cells[kModel] = std::to_string(reg.sunspecModel);
        cells[kInstance] = std::to_string(reg.sunspecInstance);
    }
    cells[kType] = std::string(DataTypeName(reg.type));
    cells[kCount] = std::to_string(reg.count);
    cells[kOrder] = OrderText(reg);
    cells[kScale] = ScaleText(reg);
    cells[kAccess] = AccessText(reg);
    cells[kUnit] = std::string(reg.Unit());
    cells[kDescription] = std::string(reg.Description());
    return cells;
}

// Characters, not bytes, so that a unit such as "°C" keeps its column.
std::size_t Width(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// One line of text, for a table: line ends and tabs become spaces.
std::string OneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return text;
}

void PrintTable(std::ostream& out, const std::vector<std::array<std::string, kColumns>>& rows)
{
    // Columns no row fills are left out, but the name and where it lies.
    std::array<std::size_t, kColumns> width{};
    std::array<bool, kColumns> shown{};
    for (int c = 0; c < kColumns; ++c) {
        width[c] = Width(kTableNames[c]);
        shown[c] = c == kName || c == kKind || c == kAddress || c == kType || c == kAccess;
    }
    for (const auto& row : rows) {
        for (int c = 0; c < kColumns; ++c) {
            width[c] = std::max(width[c], Width(row[c]));
            shown[c] = shown[c] || (!row[c].empty() && !(c == kCount && row[c] == "1"));
        }
    }
    const auto printLine = [&](const auto& cellAt) {
        std::string line;
        for (int c = 0; c < kColumns; ++c) {
            if (!shown[c]) {
                continue;
            }
            if (!line.empty()) {
                line.resize(line.size() + 2, ' ');
            }
            const std::string cell = OneLine(cellAt(c));
            line += cell;
            line.resize(line.size() + width[c] - std::min(width[c], Width(cell)), ' ');
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    printLine([](int c) { return std::string(kTableNames[c]); });
    for (const auto& row : rows) {
        printLine([&](int c) { return row[c]; });
    }
}

void PrintCsv(std::ostream& out, const std::vector<std::array<std::string, kColumns>>& rows)
{
    for (int c = 0; c < kColumns; ++c) {
        out << (c == 0 ? "" : ",") << kCsvNames[c];
    }
    out << '\n';
    for (const auto& row : rows) {
        for (int c = 0; c < kColumns; ++c) {
            out << (c == 0 ? "" : ",") << CsvCell(row[c]);
        }
        out << '\n';
    }
}

// Numbers as numbers, an empty cell as null.
void PrintJson(std::ostream& out, const std::vector<std::array<std::string, kColumns>>& rows)
{
    out << '[';
    const char* separator = "\n";
    for (const auto& row : rows) {
        out << separator << "  {";
        for (int c = 0; c < kColumns; ++c) {
            out << (c == 0 ? "" : ", ") << '"' << kCsvNames[c] << "\": ";
            if (row[c].empty() && c != kUnit && c != kDescription) {
                out << "null";
            } else if (kNumbers[c]) {
                out << row[c];
            } else {
                out << JsonString(row[c]);
            }
        }
        out << '}';
        separator = ",\n";
    }
    out << (rows.empty() ? "]\n" : "\n]\n");
}

}  // namespace

void PrintMapListing(std::ostream& out, ListFormat format, const std::vector<Register>& registers)
{
    std::vector<std::array<std::string, kColumns>> rows;
    rows.reserve(registers.size());
    for (const Register& reg : registers) {
        rows.push_back(CellsOf(reg));
    }
    switch (format) {
    case ListFormat::Table: PrintTable(out, rows); break;
    case ListFormat::Csv: PrintCsv(out, rows); break;
    case ListFormat::Json: PrintJson(out, rows); break;
    }
}

}  // namespace corvane_sim
