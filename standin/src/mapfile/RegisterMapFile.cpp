#include "mapfile/RegisterMapFile.h"

#include "platform/SmallFile.h"
#include "registers/MapCheck.h"
#include "text/Numbers.h"
#include "text/PrintableText.h"
#include "text/Trim.h"

#include <array>
#include <cmath>
#include <optional>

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

// The line `text` starts with, without its line end; `text` keeps the rest.
std::string_view TakeLine(std::string_view& text)
{
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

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

struct Header {
    std::array<int, kColumns> cellOf;
    std::size_t cells;
};

std::optional<Column> ColumnNamed(std::string_view name)
{
    for (int c = 0; c < kColumns; ++c) {
        if (kColumnNames[static_cast<std::size_t>(c)] == name) {
            return static_cast<Column>(c);
        }
    }
    return std::nullopt;
}

std::string ColumnList()
{
    std::string list;
    for (const auto name : kColumnNames) {
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    return list;
}

std::variant<Header, std::string> ParseHeader(std::string_view line)
{
    Header header{};
    header.cellOf.fill(-1);
    const auto cells = SplitCells(line);
    header.cells = cells.size();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto column = ColumnNamed(cells[i]);
        if (!column) {
            return "unknown column " + QuotedCell(cells[i]) + " (" + ColumnList() + ")";
        }
        if (header.cellOf[*column] >= 0) {
            return "column " + QuotedCell(cells[i]) + " named twice";
        }
        header.cellOf[*column] = static_cast<int>(i);
    }
    for (int c = 0; c < kRequiredColumns; ++c) {
        if (header.cellOf[static_cast<std::size_t>(c)] < 0) {
            return "no " + QuotedCell(kColumnNames[static_cast<std::size_t>(c)]) + " column";
        }
    }
    return header;
}

// A row's cells read as a register: what each says, not yet whether it is
// right, which is the map check's to say.
struct RowRead {
    Register reg;
    WrittenNumbers written;
    // The first field whose cell could not be read, and why; `reg` then
    // holds the fields before it.
    std::optional<RegisterField> unread;
    std::string why;
};

class RowReader {
public:
    RowReader(const Header& header, const std::vector<std::string_view>& cells)
        : header_(header), cells_(cells)
    {
    }

    RowRead Read()
    {
        RowRead row;
        row.written = {Cell(kCount), Cell(kAddress), Cell(kMin), Cell(kMax), Cell(kDefault)};
        row.unread = ReadFields(row.why);
        row.reg = RegisterOfRow({Cell(kName),
                                 RegisterKind::Holding,
                                 address_,
                                 type_,
                                 access_,
                                 min_,
                                 max_,
                                 default_,
                                 Cell(kUnit),
                                 count_,
                                 wordOrder_,
                                 std::nullopt,
                                 {},
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt});
        return row;
    }

private:
    std::string_view Cell(Column column) const
    {
        const int at = header_.cellOf[column];
        return at < 0 ? std::string_view{} : cells_[static_cast<std::size_t>(at)];
    }

    // In the order the check takes the fields, up to the first cell that
    // cannot be read.
    std::optional<RegisterField> ReadFields(std::string& why)
    {
        if (!ReadNamed(kType, kDataTypeNames, type_, why)) {
            return RegisterField::Type;
        }
        if (!ReadNamed(kAccess, kAccessNames, access_, why)) {
            return RegisterField::Access;
        }
        // A count or address that is no whole number is one the check
        // refuses, quoting the cell as it is.
        if (const auto count = Cell(kCount); !count.empty()) {
            count_ = ParseWhole<int>(count).value_or(0);
        }
        address_ = ParseWhole<int>(Cell(kAddress)).value_or(-1);
        if (!Cell(kWordOrder).empty()) {
            ByteOrder order{};
            if (!ReadNamed(kWordOrder, kWordOrderNames, order, why)) {
                return RegisterField::WordOrder;
            }
            wordOrder_ = order;
        }
        if (!ReadNumber(kMax, max_, why)) {
            return RegisterField::Max;
        }
        if (!ReadNumber(kMin, min_, why)) {
            return RegisterField::Min;
        }
        if (!ReadNumber(kDefault, default_, why)) {
            return RegisterField::Default;
        }
        return std::nullopt;
    }

    template <typename T, std::size_t N>
    bool ReadNamed(Column column, const Named<T> (&names)[N], T& value, std::string& why) const
    {
        const auto named = ValueNamed(names, Cell(column));
        if (!named) {
            why = "unknown " + std::string(kColumnNames[column]) + " " + QuotedCell(Cell(column)) +
                  " (" + ChoiceOf(names) + ")";
            return false;
        }
        value = *named;
        return true;
    }

    // An empty cell stays empty, for the register to take its meaning.
    bool ReadNumber(Column column, std::optional<double>& value, std::string& why) const
    {
        const auto text = Cell(column);
        if (text.empty()) {
            return true;
        }
        value = ParseDecimal(text);
        if (!value) {
            why = std::string(kColumnNames[column]) + " " + QuotedCell(text) + " is not a number";
            return false;
        }
        return true;
    }

    const Header& header_;
    const std::vector<std::string_view>& cells_;
    DataType type_ = DataType::UInt16;
    Access access_ = Access::Read;
    std::optional<int> count_;
    int address_ = 0;
    std::optional<ByteOrder> wordOrder_;
    std::optional<double> min_;
    std::optional<double> max_;
    std::optional<double> default_;
};

// The lines of a map file in turn: its header, then its rows, each checked
// as it comes.
class MapFileReader {
public:
    explicit MapFileReader(std::shared_ptr<const std::string> text) { map_.text = std::move(text); }

    std::optional<MapFileError> Take(std::string_view line, int number)
    {
        line = Trim(line);
        if (line.empty() || line.front() == '#') {
            return std::nullopt;
        }
        if (line.find('"') != std::string_view::npos) {
            return MapFileError{number, "quoted cells are not supported"};
        }
        return header_ ? TakeRow(line, number) : TakeHeader(line, number);
    }

    MapFileResult Finish()
    {
        if (!header_) {
            return MapFileError{0, "no header line"};
        }
        if (auto problem = checker_.Finish()) {
            return *problem;
        }
        return std::move(map_);
    }

private:
    std::optional<MapFileError> TakeHeader(std::string_view line, int number)
    {
        auto parsed = ParseHeader(line);
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            return MapFileError{number, std::move(*reason)};
        }
        header_ = std::get<Header>(parsed);
        return std::nullopt;
    }

    std::optional<MapFileError> TakeRow(std::string_view line, int number)
    {
        const auto cells = SplitCells(line);
        if (cells.size() != header_->cells) {
            return MapFileError{number, std::to_string(cells.size()) + " cells, the header has " +
                                            std::to_string(header_->cells)};
        }
        RowRead row = RowReader(*header_, cells).Read();
        if (row.unread) {
            return checker_.Unreadable(row.reg, number, &row.written, *row.unread,
                                       std::move(row.why));
        }
        if (auto problem = checker_.Add(row.reg, number, &row.written)) {
            return problem;
        }
        map_.registers.push_back(row.reg);
        map_.lines.push_back(number);
        return std::nullopt;
    }

    MapFile map_;
    std::optional<Header> header_;
    MapChecker checker_;
};

}  // namespace

MapFileResult ParseRegisterMap(std::string fileText)
{
    auto owned = std::make_shared<const std::string>(std::move(fileText));
    std::string_view text = *owned;
    if (const auto encoding = WideEncoding(text)) {
        return MapFileError{0, *encoding + " text; a map must be UTF-8 (or ASCII)"};
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // spreadsheets save one
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    MapFileReader reader(std::move(owned));
    for (int number = 1; !text.empty(); ++number) {
        if (auto error = reader.Take(TakeLine(text), number)) {
            return *error;
        }
    }
    return reader.Finish();
}

MapFileResult LoadRegisterMapFile(const std::string& path)
{
    SmallFileText file = ReadSmallFile(path, kMaxMapFileBytes);
    if (!file.text) {
        return MapFileError{0, file.problem};
    }
    return ParseRegisterMap(std::move(*file.text));
}

std::string Describe(const std::string& path, const MapFileError& error)
{
    return Printable(path) + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) +
           ": " + error.reason;
}

}  // namespace corvane_sim
