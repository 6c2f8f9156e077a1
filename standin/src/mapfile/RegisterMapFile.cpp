#include "mapfile/RegisterMapFile.h"

#include "mapfile/Csv.h"

#include "numbers/Numbers.h"
#include "platform/SmallFile.h"
#include "registers/MapCheck.h"
#include "text/PrintableText.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>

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
    kKind,
    kOrder,
    kScale,
    kOffset,
    kBit,
    kRegister,
    kWriteFunction,
    kNoValue,
    kSunSpecModel,
    kSunSpecInstance,
    kDescription,
    kColumns
};

constexpr std::array<std::string_view, kColumns> kColumnNames{
    "name",       "address",        "type",     "access",        "min",
    "max",        "default",        "unit",     "count",         "word_order",
    "kind",       "order",          "scale",    "offset",        "bit",
    "register",   "write_function", "no_value", "sunspec_model", "sunspec_instance",
    "description"};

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
    // The cell of each column in a row, or for a column the map leaves out,
    // the empty cell a row gets after its own.
    std::array<std::size_t, kColumns> cellAt;
    // The cell of each number a reason may quote as written.
    std::array<std::size_t, WrittenNumbers::kNumbers> writtenAt;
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

std::variant<Header, std::string> ParseHeader(const std::vector<std::string_view>& cells)
{
    Header header{};
    header.cellOf.fill(-1);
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
    for (std::size_t c = 0; c < kColumns; ++c) {
        const int at = header.cellOf[c];
        header.cellAt[c] = at < 0 ? cells.size() : static_cast<std::size_t>(at);
    }
    constexpr std::array<Column, WrittenNumbers::kNumbers> kWritten{
        kCount, kAddress,   kMin,      kMax,          kDefault,        kBit, kScale, kOffset,
        kOrder, kWordOrder, kRegister, kSunSpecModel, kSunSpecInstance};
    for (std::size_t n = 0; n < kWritten.size(); ++n) {
        header.writtenAt[n] = header.cellAt[kWritten[n]];
    }
    if (header.cellOf[kName] < 0) {
        return "no 'name' column";
    }
    if (header.cellOf[kAddress] < 0 && header.cellOf[kRegister] < 0) {
        return "no 'address' or 'register' column";
    }
    if (header.cellOf[kAccess] < 0) {
        return "no 'access' column";
    }
    return header;
}

// A header that is one cell with semicolons in it: a spreadsheet that saves
// "CSV" with ';' between cells, as some locales have it.
std::string HeaderHint(const std::vector<std::string_view>& cells)
{
    if (cells.size() == 1 && cells.front().find(';') != std::string_view::npos) {
        return "the map's cells are separated by ';': a map's are separated by ',' (save it as "
               "comma-separated values)";
    }
    return {};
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

constexpr bool StartsLikeANumber(std::string_view text)
{
    return !text.empty() && (IsDecimalDigit(text.front()) || text.front() == '-' ||
                             text.front() == '+' || text.front() == '.');
}

class RowReader {
public:
    // `cells`: the row's, then an empty one for the columns left out.
    RowReader(const Header& header, const std::vector<std::string_view>& cells)
        : header_(header), cells_(cells.data())
    {
    }

    RowRead Read()
    {
        std::string why;
        const auto unread = ReadFields(why);
        read_.name = Cell(kName);
        // Made in place: a register is large enough for its copies to count.
        return RowRead{RegisterOfRow(read_), {cells_, &header_.writtenAt}, unread, std::move(why)};
    }

private:
    std::string_view Cell(Column column) const { return cells_[header_.cellAt[column]]; }

    // In the order the check takes the fields, up to the first cell that
    // cannot be read.
    std::optional<RegisterField> ReadFields(std::string& why)
    {
        if (!ReadKindAndPlace(why)) {
            return unreadPlace_;
        }
        // An empty type means BOOL where a row is one bit; elsewhere it is
        // refused as any unknown type.
        if (!Cell(kType).empty() || !(IsBitKind(read_.kind) || !Cell(kBit).empty())) {
            DataType type{};
            if (!ReadNamed(kType, kDataTypeNames, type, why)) {
                return RegisterField::Type;
            }
            read_.type = type;
        }
        if (!ReadNamed(kAccess, kAccessNames, read_.access, why)) {
            return RegisterField::Access;
        }
        // A count, bit or address that is no whole number is one the check
        // refuses, quoting the cell as it is.
        if (const auto count = Cell(kCount); !count.empty()) {
            read_.count = ParseWhole<int>(count).value_or(0);
        }
        if (const auto bit = Cell(kBit); !bit.empty()) {
            read_.bit = ParseWhole<int>(bit).value_or(Register::kNoSuchBit);
        }
        if (Cell(kRegister).empty()) {
            read_.address = ParseWholeOrHex(Cell(kAddress)).value_or(-1);
        }
        // A model or instance that is no whole number is one the check refuses.
        if (const auto model = Cell(kSunSpecModel); !model.empty()) {
            read_.sunspecModel = ParseWhole<int>(model).value_or(-1);
        }
        if (const auto instance = Cell(kSunSpecInstance); !instance.empty()) {
            read_.sunspecInstance = ParseWhole<int>(instance).value_or(-1);
        }
        if (!ReadOrder(why)) {
            return RegisterField::Order;
        }
        if (!ReadScale(why)) {
            return RegisterField::Scale;
        }
        if (!ReadNumber(Cell(kOffset), read_.offset)) {
            why = NotANumber(kOffset);
            return RegisterField::Offset;
        }
        if (!Cell(kWriteFunction).empty()) {
            WriteFunction function{};
            if (!ReadNamed(kWriteFunction, kWriteFunctionNames, function, why)) {
                return RegisterField::WriteFunction;
            }
            read_.writeFunction = function;
        }
        if (!ReadNumber(Cell(kMax), read_.max)) {
            why = NotANumber(kMax);
            return RegisterField::Max;
        }
        if (!ReadNumber(Cell(kMin), read_.min)) {
            why = NotANumber(kMin);
            return RegisterField::Min;
        }
        if (!ReadNumber(Cell(kDefault), read_.defaultValue)) {
            why = NotANumber(kDefault);
            return RegisterField::Default;
        }
        // The marks' words are the check's to read, for the row's type.
        read_.noValue = Cell(kNoValue);
        // The unit and description are for people; the unit is checked as
        // the map's other text.
        if (UnitFault(Cell(kUnit), why)) {
            return RegisterField::Unit;
        }
        read_.unit = Cell(kUnit);
        read_.description = Cell(kDescription);
        return std::nullopt;
    }

    // The kind and address: a data sheet's register number, or an address
    // and a kind (holding when left empty).
    bool ReadKindAndPlace(std::string& why)
    {
        const auto kindCell = Cell(kKind);
        if (!kindCell.empty() && !ReadNamed(kKind, kRegisterKindNames, read_.kind, why)) {
            unreadPlace_ = RegisterField::Kind;
            return false;
        }
        const auto number = Cell(kRegister);
        if (number.empty()) {
            if (header_.cellOf[kAddress] < 0) {
                why = "no address or register given";
                unreadPlace_ = RegisterField::Address;
                return false;
            }
            return true;
        }
        unreadPlace_ = RegisterField::Address;
        if (!Cell(kAddress).empty()) {
            why = "address and register both given; give one";
            return false;
        }
        if (!Cell(kSunSpecModel).empty()) {
            why =
                "register and sunspec_model both given; a SunSpec row gives its offset in "
                "address";
            return false;
        }
        const auto numbered = PlaceOfRegisterNumber(number);
        if (!numbered) {
            why = "register " + QuotedCell(number) +
                  " is no register number (1-9999, 10001-19999, 30001-39999, 40001-49999, or "
                  "000001-065536, 100001-165536, 300001-365536, 400001-465536)";
            return false;
        }
        if (!kindCell.empty() && read_.kind != numbered->kind) {
            why = "kind " + QuotedCell(kindCell) + " is not that of register " +
                  QuotedCell(number) + " (" +
                  std::string(NameOf(kRegisterKindNames, numbered->kind)) + ")";
            unreadPlace_ = RegisterField::Kind;
            return false;
        }
        read_.kind = numbered->kind;
        read_.address = numbered->address;
        return true;
    }

    bool ReadOrder(std::string& why)
    {
        const auto order = Cell(kOrder);
        const auto wordOrder = Cell(kWordOrder);
        if (!order.empty() && !wordOrder.empty()) {
            why = "order and word_order both given; give one";
            return false;
        }
        ByteOrder value{};
        if (!order.empty()) {
            if (!ReadNamed(kOrder, kByteOrderNames, value, why)) {
                return false;
            }
            read_.byteOrder = OrderOnType(read_.type, value);
        } else if (!wordOrder.empty()) {
            if (!ReadNamed(kWordOrder, kWordOrderNames, value, why)) {
                return false;
            }
            read_.byteOrder = value;
        }
        return true;
    }

    // A number, or the name of the register holding a power of ten.
    bool ReadScale(std::string& why)
    {
        const auto text = Cell(kScale);
        if (text.empty()) {
            return true;
        }
        if (!StartsLikeANumber(text)) {
            read_.scaleRegister = text;
            return true;
        }
        read_.scale = ParseDecimal(text);
        if (!read_.scale) {
            why = "scale " + QuotedCell(text) + " is not a number or a register's name";
            return false;
        }
        return true;
    }

    template <typename T, std::size_t N>
    bool ReadNamed(Column column, const Named<T> (&names)[N], T& value, std::string& why) const
    {
        const auto named = ValueNamed(names, Cell(column));
        if (!named) {
            why = UnknownName(column, ChoiceOf(names));
            return false;
        }
        value = *named;
        return true;
    }

    // An empty cell stays empty, for the register to take its meaning.
    static bool ReadNumber(std::string_view text, std::optional<double>& value)
    {
        if (text.empty()) {
            return true;
        }
        value = ParseDecimal(text);
        return value.has_value();
    }

    // The reasons of the two above.
    std::string UnknownName(Column column, const std::string& choice) const
    {
        return "unknown " + std::string(kColumnNames[column]) + " " + QuotedCell(Cell(column)) +
               " (" + choice + ")";
    }

    std::string NotANumber(Column column) const
    {
        return std::string(kColumnNames[column]) + " " + QuotedCell(Cell(column)) +
               " is not a number";
    }

    const Header& header_;
    const std::string_view* cells_;
    RegisterField unreadPlace_ = RegisterField::Address;
    // What the cells read say, as the register is made of them.
    RowCells read_;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // spreadsheets save one

// The header, then each row turned into a register and checked as it comes:
// the first bad line stops the read, unless `every` is given, which takes
// each problem while the read goes on without that row. The registers view
// the text, kept with the map.
MapFileResult ReadRows(std::unique_ptr<std::string> text, std::vector<MapFileError>* every)
{
    CsvReader records(*text);
    std::optional<Header> header;
    MapChecker checker;
    std::vector<std::string_view> cells;
    std::vector<MapFileError> found;
    const auto refused = [&](MapFileError problem) {
        found.push_back(std::move(problem));
        return every == nullptr;
    };
    const auto result = [&]() -> MapFileResult {
        if (every != nullptr) {
            *every = found;
        }
        return found.front();
    };
    int line = 0;
    while (records.Next(cells, line)) {
        if (!header) {
            auto parsed = ParseHeader(cells);
            if (auto* reason = std::get_if<std::string>(&parsed)) {
                // Without the columns no row can be read.
                found.push_back(MapFileError{line, std::move(*reason), HeaderHint(cells)});
                return result();
            }
            header = std::get<Header>(parsed);
            continue;
        }
        if (cells.size() != header->cells) {
            if (refused(MapFileError{line, std::to_string(cells.size()) +
                                               " cells, the header has " +
                                               std::to_string(header->cells)})) {
                return result();
            }
            continue;
        }
        cells.emplace_back();  // the cell of every column left out
        RowRead row = RowReader(*header, cells).Read();
        auto problem = row.unread ? checker.Unreadable(row.reg, line, &row.written, *row.unread,
                                                       std::move(row.why))
                                  : checker.Add(row.reg, line, &row.written);
        if (problem && refused(std::move(*problem))) {
            return result();
        }
    }
    if (const auto& fault = records.Fault()) {
        found.push_back(MapFileError{fault->line, fault->why});
    } else if (!header) {
        found.push_back(MapFileError{0, "no header line"});
    } else if (auto problem = checker.Finish(); problem && found.empty()) {
        found.push_back(std::move(*problem));
    }
    if (!found.empty()) {
        return result();
    }
    MapFile map;
    map.registers = checker.TakeRegisters();
    map.lines = checker.TakeLines();
    map.text = std::shared_ptr<const std::string>(std::move(text));
    return map;
}

// The text made ready for its rows: the encoding checked, a byte order mark
// dropped; the problem if it is not UTF-8.
std::optional<MapFileError> Prepared(std::string& text)
{
    if (const auto encoding = WideEncoding(text)) {
        return MapFileError{0, *encoding + " text; a map must be UTF-8 (or ASCII)"};
    }
    if (std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.erase(0, kByteOrderMark.size());
    }
    return std::nullopt;
}

}  // namespace

MapFileResult ParseRegisterMap(std::string text)
{
    if (auto problem = Prepared(text)) {
        return *problem;
    }
    return ReadRows(std::make_unique<std::string>(std::move(text)), nullptr);
}

std::vector<MapFileError> CheckRegisterMapFile(const std::string& path)
{
    SmallFile file = ReadSmallFile(path, kMaxMapFileBytes);
    if (!file.problem.empty()) {
        return {MapFileError{0, file.problem}};
    }
    if (auto problem = Prepared(file.text)) {
        return {*problem};
    }
    std::vector<MapFileError> every;
    ReadRows(std::make_unique<std::string>(std::move(file.text)), &every);
    return every;
}

MapFileResult LoadRegisterMapFile(const std::string& path)
{
    SmallFile file = ReadSmallFile(path, kMaxMapFileBytes);
    if (!file.problem.empty()) {
        return MapFileError{0, file.problem};
    }
    return ParseRegisterMap(std::move(file.text));
}

std::string Describe(const std::string& path, const MapFileError& error)
{
    return Printable(path) + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) +
           ": " + error.reason;
}

}  // namespace corvane_sim
