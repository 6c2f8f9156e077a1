#include "mapfile/RegisterMapFile.h"

#include "platform/SmallFile.h"

#include "text/Numbers.h"
#include "text/PrintableText.h"
#include "text/Trim.h"
#include "text/WholeNumbers.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

namespace corvane_sim {

namespace {

enum Column {
    kName,
    kAddress,
    kType,
    kAccess,
    kMin,
    kMax,
    kDefault,
    kUnit,
    kCount,
    kWordOrder,
    kColumns
};

constexpr std::array<std::string_view, kColumns> kColumnNames{
    "name", "address", "type", "access", "min", "max", "default", "unit", "count", "word_order"};
constexpr int kRequiredColumns = kAccess + 1;

// A name longer than this does not fit the interface's name buffers.
constexpr std::size_t kMaxNameLength = 255;
// Values of a BYTE register in one read: 125 words, the most a Modbus read
// returns.
constexpr int kMaxByteCount = 250;
constexpr int kLastAddress = 65535;

std::vector<std::string_view> SplitCells(std::string_view line)
{
    std::vector<std::string_view> cells;
    for (;;) {
        const auto comma = line.find(',');
        cells.push_back(Trim(line.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return cells;
        }
        line.remove_prefix(comma + 1);
    }
}

// Address words a register spans.
int Words(DataType type, int count)
{
    return (count * ValueBytes(type) + 1) / 2;
}

// Cells are shown as written, but never as anything a terminal acts on.
std::string Quoted(std::string_view text)
{
    return "'" + Printable(text) + "'";
}

// Text saved as UTF-16 or UTF-32, by its byte order mark or, without one, by
// the NULs that pad the first characters of ASCII text.
std::optional<std::string> WideEncoding(std::string_view text)
{
    using namespace std::string_view_literals;
    if (text.substr(0, 4) == "\xFF\xFE\0\0"sv || text.substr(0, 4) == "\0\0\xFE\xFF"sv) {
        return "UTF-32";
    }
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
        return "UTF-16";
    }
    if (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0')) {
        return "UTF-16";
    }
    return std::nullopt;
}

struct Range {
    double min;
    double max;
};

Range TypeRange(DataType type)
{
    switch (type) {
    case DataType::UInt16: return {0, std::numeric_limits<std::uint16_t>::max()};
    case DataType::UInt32: return {0, std::numeric_limits<std::uint32_t>::max()};
    case DataType::Int32:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case DataType::Float32:
        return {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    case DataType::Byte: return {0, std::numeric_limits<std::uint8_t>::max()};
    }
    return {0, 0};
}

// A finite value as single precision holds it, rounded to nearest; empty
// when that rounds to infinity. Checked here: a conversion out of float's
// range is undefined.
std::optional<double> ToSinglePrecision(double value)
{
    using Single = std::numeric_limits<float>;
    constexpr double kMax = Single::max();
    // Half a unit in the last place above the largest float: from there on,
    // rounding to nearest (ties to even) gives infinity.
    const double roundsToInfinity =
        kMax + std::ldexp(1.0, Single::max_exponent - Single::digits - 1);
    if (std::fabs(value) >= roundsToInfinity) {
        return std::nullopt;
    }
    if (std::fabs(value) > kMax) {
        return value < 0 ? -kMax : kMax;
    }
    return static_cast<double>(static_cast<float>(value));
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// Names reach the tools as one command-line word: nothing a shell splits or
// quotes, and no leading '-', which would read as an option.
std::optional<std::string> NameProblem(std::string_view name)
{
    if (name.empty()) {
        return "empty name";
    }
    if (name.size() > kMaxNameLength) {
        return "name longer than " + std::to_string(kMaxNameLength) + " characters";
    }
    if (name.front() == '-') {
        return "name " + Quoted(name) + " starts with '-'";
    }
    for (const char c : name) {
        if (!IsNameChar(c)) {
            return "name " + Quoted(name) +
                   " has a character other than letters, digits, '_', '.' and '-'";
        }
    }
    return std::nullopt;
}

class RowParser {
public:
    explicit RowParser(const std::array<int, kColumns>& cellOf) : cellOf_(cellOf) {}

    // The row, or the reason it is refused.
    std::variant<MapFileRow, std::string> Parse(const std::vector<std::string_view>& cells)
    {
        cells_ = &cells;
        MapFileRow row;
        row.name = std::string(Cell(kName));
        if (auto problem = NameProblem(row.name)) {
            return *problem;
        }
        const auto type = Cell(kType);
        const auto known = DataTypeNamed(type);
        if (!known) {
            return "unknown type " + Quoted(type) + " (UINT16, UINT32, INT32, FLOAT32 or BYTE)";
        }
        row.type = *known;
        const auto access = Cell(kAccess);
        if (access == "read") {
            row.access = Access::Read;
        } else if (access == "write") {
            row.access = Access::Write;
        } else if (access == "read-write") {
            row.access = Access::ReadWrite;
        } else {
            return "unknown access " + Quoted(access) + " (read, write or read-write)";
        }

        if (const auto count = Cell(kCount); !count.empty()) {
            const auto value = ParseWholeIn(count, 1, kMaxByteCount);
            if (!value) {
                return "count " + Quoted(count) + " is not a whole number from 1 to " +
                       std::to_string(kMaxByteCount);
            }
            if (*value != 1 && row.type != DataType::Byte) {
                return "count applies to BYTE registers only";
            }
            row.count = *value;
        }
        const int words = Words(row.type, row.count);
        const auto address = Cell(kAddress);
        const auto start = ParseWholeIn(address, 0, kLastAddress);
        if (!start) {
            return "address " + Quoted(address) + " is not a whole number from 0 to 65535";
        }
        if (*start + words - 1 > kLastAddress) {
            return "address " + std::to_string(*start) + " leaves no room for its " +
                   std::to_string(words) + " words below 65536";
        }
        row.address = *start;

        if (const auto order = Cell(kWordOrder); order == "low-first") {
            if (ValueBytes(row.type) != 4) {
                return "word_order low-first applies to 32-bit types only";
            }
            row.wordOrder = WordOrder::LowFirst;
        } else if (!order.empty() && order != "high-first") {
            return "unknown word_order " + Quoted(order) + " (high-first or low-first)";
        }

        const Range range = TypeRange(row.type);
        std::string problem;
        const auto min = Bound(kMin, row.type, range.min, problem);
        const auto max = Bound(kMax, row.type, range.max, problem);
        if (!min || !max) {
            return problem;
        }
        if (*min > *max) {
            return "min " + std::string(Cell(kMin)) + " is above max " + std::string(Cell(kMax));
        }
        row.min = *min;
        row.max = *max;
        // Zero when the range holds it: what a device that was never written reads.
        const double zeroOrMin = *min > 0 ? *min : (*max < 0 ? *max : 0.0);
        const auto defaultValue = Bound(kDefault, row.type, zeroOrMin, problem);
        if (!defaultValue) {
            return problem;
        }
        if (*defaultValue < *min || *defaultValue > *max) {
            return "default " + std::string(Cell(kDefault)) + " is outside min-max";
        }
        row.defaultValue = *defaultValue;

        const auto unit = Cell(kUnit);
        for (const char c : unit) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                return "unit has a control character";
            }
        }
        row.unit = std::string(unit);
        return row;
    }

private:
    std::string_view Cell(Column column) const
    {
        const int at = cellOf_[column];
        return at < 0 ? std::string_view{} : (*cells_)[static_cast<std::size_t>(at)];
    }

    // A value of the column as the type holds it, or `absent` for an empty
    // cell. FLOAT32 values round to single precision, as stored values do.
    std::optional<double> Bound(Column column, DataType type, double absent, std::string& problem)
    {
        const auto text = Cell(column);
        if (text.empty()) {
            return absent;
        }
        const auto what = [&] { return std::string(kColumnNames[column]) + " " + Quoted(text); };
        const auto value = ParseDecimal(text);
        if (!value) {
            problem = what() + " is not a number";
            return std::nullopt;
        }
        const auto beyond = [&] {
            problem = what() + " is beyond the range of " + std::string(DataTypeName(type));
            return std::nullopt;
        };
        if (type == DataType::Float32) {
            // Rounded first, so the largest FLOAT32 as printed (3.4028235e+38,
            // a hair above it as a double) is that value.
            const auto single = ToSinglePrecision(*value);
            if (!single) {
                return beyond();
            }
            return *single;
        }
        const Range range = TypeRange(type);
        if (*value < range.min || *value > range.max) {
            return beyond();
        }
        if (!IsWhole(*value)) {
            problem = what() + " is not a whole number, as " + std::string(DataTypeName(type)) +
                      " values are";
            return std::nullopt;
        }
        return *value == 0 ? 0.0 : *value;
    }

    const std::array<int, kColumns>& cellOf_;
    const std::vector<std::string_view>* cells_ = nullptr;
};

struct Header {
    std::array<int, kColumns> cellOf;
    std::size_t cells;
};

std::variant<Header, std::string> ParseHeader(std::string_view line)
{
    Header header{};
    header.cellOf.fill(-1);
    const auto cells = SplitCells(line);
    header.cells = cells.size();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        int column = -1;
        for (int c = 0; c < kColumns; ++c) {
            if (kColumnNames[static_cast<std::size_t>(c)] == cells[i]) {
                column = c;
            }
        }
        if (column < 0) {
            return "unknown column " + Quoted(cells[i]) +
                   " (name, address, type, access, min, max, default, unit, count, word_order)";
        }
        if (header.cellOf[static_cast<std::size_t>(column)] >= 0) {
            return "column " + Quoted(cells[i]) + " named twice";
        }
        header.cellOf[static_cast<std::size_t>(column)] = static_cast<int>(i);
    }
    for (int c = 0; c < kRequiredColumns; ++c) {
        if (header.cellOf[static_cast<std::size_t>(c)] < 0) {
            return "no " + Quoted(kColumnNames[static_cast<std::size_t>(c)]) + " column";
        }
    }
    return header;
}

}  // namespace

MapFileResult ParseRegisterMap(std::string_view text)
{
    if (const auto encoding = WideEncoding(text)) {
        return MapFileError{0, *encoding + " text; a map must be UTF-8 (or ASCII)"};
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // spreadsheets save one
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::optional<Header> header;
    std::vector<MapFileRow> rows;
    std::unordered_map<std::string, int> lineOfName;
    // First address of each row -> its index in rows: finds a neighbour that
    // overlaps in O(log n), so the first bad line is the one reported.
    std::map<int, std::size_t> byAddress;
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        line = Trim(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.find('"') != std::string_view::npos) {
            return MapFileError{lineNumber, "quoted cells are not supported"};
        }
        if (!header) {
            auto parsed = ParseHeader(line);
            if (auto* reason = std::get_if<std::string>(&parsed)) {
                return MapFileError{lineNumber, *reason};
            }
            header = std::get<Header>(parsed);
            continue;
        }
        const auto cells = SplitCells(line);
        if (cells.size() != header->cells) {
            return MapFileError{lineNumber, std::to_string(cells.size()) +
                                                " cells, the header has " +
                                                std::to_string(header->cells)};
        }
        auto parsed = RowParser(header->cellOf).Parse(cells);
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            return MapFileError{lineNumber, *reason};
        }
        MapFileRow row = std::move(std::get<MapFileRow>(parsed));
        row.line = lineNumber;
        if (const auto twin = lineOfName.find(row.name); twin != lineOfName.end()) {
            return MapFileError{lineNumber, "name " + Quoted(row.name) + " is already on line " +
                                                std::to_string(twin->second)};
        }
        const int words = Words(row.type, row.count);
        const MapFileRow* clash = nullptr;
        const auto after = byAddress.lower_bound(row.address);
        if (after != byAddress.end() && after->first < row.address + words) {
            clash = &rows[after->second];
        } else if (after != byAddress.begin()) {
            const MapFileRow& before = rows[std::prev(after)->second];
            if (before.address + Words(before.type, before.count) > row.address) {
                clash = &before;
            }
        }
        if (clash != nullptr) {
            return MapFileError{lineNumber, "addresses of " + Quoted(row.name) + " overlap " +
                                                Quoted(clash->name) + " on line " +
                                                std::to_string(clash->line)};
        }
        byAddress.emplace(row.address, rows.size());
        lineOfName.emplace(row.name, lineNumber);
        rows.push_back(std::move(row));
    }
    if (!header) {
        return MapFileError{0, "no header line"};
    }
    if (rows.empty()) {
        return MapFileError{0, "no registers"};
    }
    return rows;
}

MapFileResult LoadRegisterMapFile(const std::string& path)
{
    const SmallFileText file = ReadSmallFile(path, kMaxMapFileBytes);
    if (!file.text) {
        return MapFileError{0, file.problem};
    }
    return ParseRegisterMap(*file.text);
}

std::string Describe(const std::string& path, const MapFileError& error)
{
    return Printable(path) + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) +
           ": " + error.reason;
}

}  // namespace corvane_sim
