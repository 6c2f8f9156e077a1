#include "mapfile/RegisterMapFile.h"

#include "mapfile/CellMarks.h"

#include "platform/SmallFile.h"
#include "registers/MapCheck.h"
#include "text/Numbers.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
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
    kDescription,
    kColumns
};

constexpr std::array<std::string_view, kColumns> kColumnNames{
    "name", "address",  "type",           "access",     "min",   "max",   "default",
    "unit", "count",    "word_order",     "kind",       "order", "scale", "offset",
    "bit",  "register", "write_function", "description"};

using CharTable = std::array<bool, 256>;

constexpr CharTable TableOf(std::string_view chars)
{
    CharTable table{};
    for (const char c : chars) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

// One look-up a byte, in the loops every byte of a map passes through.
bool Is(const CharTable& table, char c)
{
    return table[static_cast<unsigned char>(c)];
}

constexpr CharTable kBlank = TableOf(" \t");
constexpr CharTable kTrailing = TableOf(" \t\r");
constexpr CharTable kEndsPlainCell = TableOf(std::string_view(",\n\"\0", 4));

// The text of a map, record by record (RFC 4180): cells split at commas,
// quoted cells taken whole, commas, doubled quotes and line ends in them
// included. Cells view the text, which is never changed: a quoted cell with
// a doubled quote is unescaped into a scratch room, so a record cut short by
// the end of a window can be read again from its start.
class Records {
public:
    // The text to read next, where the last record left off: `last` is a nul
    // after it, which ends every scan without a bounds test per byte, and a
    // block of marks::kBytes may be loaded from any byte up to it. `scratch`
    // has room for the text's longest record.
    void Window(char* first, char* last, char* scratch)
    {
        at_ = first;
        end_ = last;
        scratch_ = scratch;
    }

    // Where reading stopped.
    const char* At() const { return at_; }

    // The cell of a column no code reads: if quoted, it is checked as any
    // other but not unescaped, and its view keeps any doubled quotes.
    void LeaveUnescaped(std::size_t cell) { unescaped_ = cell; }

    enum class Outcome {
        Row,
        End,
        Fault
    };

    // The next record's cells, skipping blank lines and comments; `line` is
    // where it starts. A fault leaves its reason in `why`.
    Outcome Next(std::vector<std::string_view>& cells, int& line, std::string& why)
    {
        cells.clear();
        scratchAt_ = scratch_;
        ranOut_ = false;
        if (!SkipBlankAndComments()) {
            return Outcome::End;
        }
        line = line_;
        recordAt_ = at_;
        recordLine_ = line_;
        for (;;) {
            // Most cells are plain, with nothing in them to trim or look at
            // again: each ends at the next comma or the line end. A cell
            // that meets any other mark first is read from its start below.
            char* block = at_;
            marks::CellMarks m = marks::CellMarksAt(block);
            while (m.others == 0) {
                TakeCells(cells, block, m.commas);
                block += marks::kBytes;
                m = marks::CellMarksAt(block);
            }
            const marks::Marks other = m.others & (0 - m.others);
            TakeCells(cells, block, m.commas & (other - 1));
            char* const p = block + marks::FirstMarked(other);
            if (*p == '\n') {
                cells.emplace_back(at_, static_cast<std::size_t>(p - at_));
                at_ = p + 1;
                ++line_;
                return Outcome::Row;
            }
            at_ = SkipBlanks(at_);
            if (*at_ == '"') {
                if (!TakeQuoted(cells, why)) {
                    return Outcome::Fault;
                }
            } else if (!TakePlain(cells, why)) {
                return Outcome::Fault;
            }
            if (*at_ == ',') {
                ++at_;
                continue;
            }
            if (at_ != end_) {
                EndLine();
            }
            return Outcome::Row;
        }
    }

    // Whether the last fault was a quoted cell that met the end of the text:
    // in a window that ends before the file does, the record may go on.
    bool RanOut() const { return ranOut_; }

    // Back to the start of the last record, to read it again.
    void Rewind()
    {
        at_ = recordAt_;
        line_ = recordLine_;
    }

private:
    // The cells that end at `commas`, marks in the block at `block`.
    void TakeCells(std::vector<std::string_view>& cells, char* block, marks::Marks commas)
    {
        while (commas != 0) {
            char* const p = block + marks::FirstMarked(commas);
            cells.emplace_back(at_, static_cast<std::size_t>(p - at_));
            at_ = p + 1;
            commas &= commas - 1;
        }
    }

    // At the start of a record: false at the end of the text.
    bool SkipBlankAndComments()
    {
        for (;;) {
            char* p = at_;
            while (Is(kBlank, *p)) {
                ++p;
            }
            if (p == end_) {
                at_ = p;
                return false;
            }
            if (*p == '#') {
                while (p != end_ && *p != '\n') {
                    ++p;
                }
            } else if (*p == '\r' && p + 1 != end_ && p[1] == '\n') {
                ++p;
            } else if (*p != '\n') {
                return true;
            }
            at_ = p;
            if (at_ != end_) {
                ++at_;
                ++line_;
            }
        }
    }

    // At '\n' or "\r\n" (a lone '\r' ends a cell as text, where the name
    // check shows it).
    void EndLine()
    {
        if (*at_ == '\r' && ++at_ == end_) {
            return;
        }
        if (at_ != end_) {
            ++at_;
            ++line_;
        }
    }

    bool TakePlain(std::vector<std::string_view>& cells, std::string& why)
    {
        char* first = at_;
        // Most of a map's bytes pass through this loop, on a local pointer:
        // stepping the member would store it at each byte, which a char
        // read may alias.
        char* p = at_;
        while (!Is(kEndsPlainCell, *p)) {
            ++p;
        }
        at_ = p;
        if (*at_ == '\0' && at_ != end_) {
            ++at_;  // a nul within the text is text, which the checks show
            return TakePlainRest(first, cells, why);
        }
        if (*at_ == '"') {
            why = "a '\"' inside a cell that is not quoted";
            return false;
        }
        return EndPlain(first, cells);
    }

    // The rest of a cell with a nul in it, byte by byte.
    bool TakePlainRest(char* first, std::vector<std::string_view>& cells, std::string& why)
    {
        while (at_ != end_ && *at_ != ',' && *at_ != '\n') {
            if (*at_ == '"') {
                why = "a '\"' inside a cell that is not quoted";
                return false;
            }
            ++at_;
        }
        return EndPlain(first, cells);
    }

    bool EndPlain(char* first, std::vector<std::string_view>& cells)
    {
        std::string_view cell(first, static_cast<std::size_t>(at_ - first));
        // Most cells end in none of these.
        if (cell.empty() || !Is(kTrailing, cell.back())) {
            cells.push_back(cell);
            return true;
        }
        if ((at_ == end_ || *at_ == '\n') && cell.back() == '\r') {
            --at_;  // "\r\n" ends the line, as does a last '\r'
            cell.remove_suffix(1);
        }
        // Spaces before the cell are skipped already.
        while (!cell.empty() && Is(kBlank, cell.back())) {
            cell.remove_suffix(1);
        }
        cells.push_back(cell);
        return true;
    }

    // The cell's text starts after its opening quote; only once it has a
    // doubled quote is it copied, a quote of each pair dropped.
    bool TakeQuoted(std::vector<std::string_view>& cells, std::string& why)
    {
        const bool unescape = cells.size() != unescaped_;
        char* const first = ++at_;
        char* copyFrom = first;  // what the scratch has not taken yet
        char* copied = nullptr;  // where the cell starts in the scratch
        for (;;) {
            // A block at a time to the next quote, line end or nul: the nul
            // at the end is marked, so no load passes the block after it.
            char* p = at_;
            marks::Marks found = marks::QuotedMarksAt(p);
            while (found == 0) {
                p += marks::kBytes;
                found = marks::QuotedMarksAt(p);
            }
            at_ = p + marks::FirstMarked(found);
            if (*at_ == '"') {
                if (at_[1] == '"') {
                    if (unescape) {
                        if (copied == nullptr) {
                            copied = scratchAt_;
                        }
                        Copy(copyFrom, at_ + 1);
                    }
                    at_ += 2;
                    copyFrom = at_;
                    continue;
                }
                break;
            }
            if (at_ == end_) {
                why = "a quoted cell is not closed";
                ranOut_ = true;
                return false;
            }
            if (*at_ == '\n') {
                ++line_;
            }
            ++at_;
        }
        if (copied == nullptr) {
            cells.emplace_back(first, static_cast<std::size_t>(at_ - first));
        } else {
            Copy(copyFrom, at_);
            cells.emplace_back(copied, static_cast<std::size_t>(scratchAt_ - copied));
        }
        at_ = SkipBlanks(at_ + 1);
        if (at_ != end_ && *at_ != ',' && *at_ != '\n' &&
            !(*at_ == '\r' && (at_ + 1 == end_ || at_[1] == '\n'))) {
            why = "text after the closing quote of a cell";
            return false;
        }
        return true;
    }

    void Copy(const char* first, const char* last)
    {
        const auto size = static_cast<std::size_t>(last - first);
        std::memcpy(scratchAt_, first, size);
        scratchAt_ += size;
    }

    static char* SkipBlanks(char* p)
    {
        while (Is(kBlank, *p)) {
            ++p;
        }
        return p;
    }

    char* scratch_ = nullptr;
    char* scratchAt_ = nullptr;
    char* at_ = nullptr;
    char* end_ = nullptr;
    int line_ = 1;
    char* recordAt_ = nullptr;
    int recordLine_ = 1;
    bool ranOut_ = false;
    std::size_t unescaped_ = static_cast<std::size_t>(-1);
};

std::size_t LinesIn(std::string_view text)
{
    std::size_t lines = 1;
    for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        ++lines;
    }
    return lines;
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
        kCount, kAddress, kMin,   kMax,       kDefault, kBit,
        kScale, kOffset,  kOrder, kWordOrder, kRegister};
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

// Decimal, or hex after 0x as data sheets print addresses.
std::optional<int> ParseAddress(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data() + 2, end, value, 16);
        if (ec != std::errc() || ptr != end || text[2] == '-' || text[2] == '+') {
            return std::nullopt;
        }
        return value;
    }
    return ParseWholeInline<int>(text);
}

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
            read_.address = ParseAddress(Cell(kAddress)).value_or(-1);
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
        // The unit is for people: checked, as the map's other text, but
        // kept by no register.
        if (UnitFault(Cell(kUnit), why)) {
            return RegisterField::Unit;
        }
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
    // The reason is worded by the caller: this stays small enough to inline.
    static bool ReadNumber(std::string_view text, std::optional<double>& value)
    {
        if (text.empty()) {
            return true;
        }
        value = ParseDecimal(text);
        return value.has_value();
    }

    // The reasons of the two above, apart: those two then stay small
    // enough to inline for the cells that pass.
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

// The records of a map file in turn: its header, then its rows, each
// checked as it comes.
class MapFileReader {
public:
    explicit MapFileReader(std::shared_ptr<const void> text) { map_.text = std::move(text); }

    std::optional<MapFileError> Take(std::vector<std::string_view>& cells, int number)
    {
        return header_ ? TakeRow(cells, number) : TakeHeader(cells, number);
    }

    // Room for a register a line, made at once rather than grown.
    void Reserve(std::size_t lines) { checker_.Reserve(lines); }

    // The header, once its line is taken.
    const std::optional<Header>& HeaderRead() const { return header_; }

    MapFileResult Finish()
    {
        if (!header_) {
            return MapFileError{0, "no header line"};
        }
        if (auto problem = checker_.Finish()) {
            return *problem;
        }
        // The checker keeps what it accepted: the map's one copy.
        map_.registers = checker_.TakeRegisters();
        map_.lines = checker_.TakeLines();
        return std::move(map_);
    }

private:
    std::optional<MapFileError> TakeHeader(const std::vector<std::string_view>& cells, int number)
    {
        auto parsed = ParseHeader(cells);
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            return MapFileError{number, std::move(*reason)};
        }
        header_ = std::get<Header>(parsed);
        return std::nullopt;
    }

    std::optional<MapFileError> TakeRow(std::vector<std::string_view>& cells, int number)
    {
        if (cells.size() != header_->cells) {
            return MapFileError{number, std::to_string(cells.size()) + " cells, the header has " +
                                            std::to_string(header_->cells)};
        }
        cells.emplace_back();  // the cell of every column left out
        RowRead row = RowReader(*header_, cells).Read();
        if (row.unread) {
            return checker_.Unreadable(row.reg, number, &row.written, *row.unread,
                                       std::move(row.why));
        }
        return checker_.Add(row.reg, number, &row.written);
    }

    MapFile map_;
    std::optional<Header> header_;
    MapChecker checker_;
};

// The text of a map, from a file or from memory, in turn.
class TextInMemory {
public:
    explicit TextInMemory(std::string_view text) : rest_(text) {}

    std::size_t Read(char* buffer, std::size_t room)
    {
        const std::size_t n = rest_.copy(buffer, room);
        rest_.remove_prefix(n);
        return n;
    }

    static const std::string& Problem()
    {
        static const std::string none;
        return none;
    }

private:
    std::string_view rest_;
};

// A file is read through a window this large, and only the text its
// registers view is kept: the file's bytes touch no more memory than that.
constexpr std::size_t kWindowBytes = 64 * 1024;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // spreadsheets save one

// Lines in a text of `total` bytes that starts with `first`: about as many a
// byte as there, for room made at once rather than grown. Half as many again
// to spare: room never used costs little, the registers moved to a larger
// room cost a copy of them all.
std::size_t LinesExpected(std::string_view first, bool whole, std::size_t total)
{
    // A row takes more than 8 bytes: a text of blank lines reserves no more.
    const std::size_t most = total / 8 + 1;
    const std::size_t lines = LinesIn(first);
    if (whole || first.empty()) {
        return std::min(lines, most);
    }
    const auto expected = static_cast<unsigned long long>(lines) * total / first.size();
    return static_cast<std::size_t>(
        std::min<unsigned long long>(expected + expected / 2 + 1, most));
}

// The columns whose text a register views, kept as the rows pass.
struct KeptColumns {
    std::array<std::size_t, 2> cells{};
    std::size_t count = 0;
    std::optional<std::size_t> description;  // read by no code
};

KeptColumns KeptColumnsOf(const Header& header)
{
    KeptColumns kept;
    for (const Column column : {kName, kScale}) {
        if (header.cellOf[column] >= 0) {
            kept.cells[kept.count++] = static_cast<std::size_t>(header.cellOf[column]);
        }
    }
    if (header.cellOf[kDescription] >= 0) {
        kept.description = static_cast<std::size_t>(header.cellOf[kDescription]);
    }
    return kept;
}

// A map's text through a window of `window` bytes (more for a longer
// record), at most `most` bytes of it.
template <typename Source>
MapFileResult ParsePieces(Source& source, std::size_t window, std::size_t total, std::size_t most)
{
    std::size_t room = std::max<std::size_t>(window, 8);
    // Bytes about to be read over are not zeroed. After them, room for the
    // nul and the loads of a block of marks from any byte up to it.
    constexpr std::size_t kAfter = marks::kBytes + 1;
    std::unique_ptr<char[]> bytes(new char[room + kAfter]);
    std::unique_ptr<char[]> scratch(new char[room]);
    std::size_t start = 0;   // the first byte not yet read as a record
    std::size_t filled = 0;  // the end of the bytes in the window
    bool ended = false;
    // Reads on from `start`, moved to the window's start first; a window
    // that holds one record and no more is made twice as large.
    const auto fill = [&] {
        if (start > 0) {
            std::memmove(bytes.get(), bytes.get() + start, filled - start);
            filled -= start;
            start = 0;
        }
        if (filled == room && !ended) {
            std::unique_ptr<char[]> larger(new char[2 * room + kAfter]);
            std::memcpy(larger.get(), bytes.get(), filled);
            bytes = std::move(larger);
            room *= 2;
            scratch.reset(new char[room]);
        }
        while (filled < room && !ended) {
            const std::size_t n = source.Read(bytes.get() + filled, room - filled);
            ended = n == 0;
            filled += n;
        }
        std::memset(bytes.get() + filled, 0, kAfter);
    };
    // The file as a whole is refused first, however far its rows were read.
    const auto done = [&](MapFileResult result) -> MapFileResult {
        while (!ended) {
            ended = source.Read(bytes.get(), room) == 0;
        }
        if (!source.Problem().empty()) {
            return MapFileError{0, source.Problem()};
        }
        return result;
    };

    fill();
    const std::string_view head(bytes.get(), filled);
    if (const auto encoding = WideEncoding(head)) {
        return done(MapFileError{0, *encoding + " text; a map must be UTF-8 (or ASCII)"});
    }
    if (head.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        start = kByteOrderMark.size();
    }
    // The registers' text, in room made once: it never moves, and what of
    // it is not used is never touched.
    // No more than the `most` bytes read can be kept: each cell is kept
    // once, and is no longer than its text.
    const std::shared_ptr<char[]> kept(new char[std::max<std::size_t>(most, 1)]);
    char* keptEnd = kept.get();
    const auto keep = [&keptEnd](std::string_view cell) {
        std::memcpy(keptEnd, cell.data(), cell.size());
        keptEnd += cell.size();
        return std::string_view(keptEnd - cell.size(), cell.size());
    };
    MapFileReader reader(kept);
    reader.Reserve(LinesExpected(head.substr(start), ended, total));
    std::optional<KeptColumns> columns;
    Records records;
    std::vector<std::string_view> cells;
    std::string why;
    for (;;) {
        // Records end at line ends, so a window that ends before the file
        // does is read to its last one.
        std::size_t end = filled;
        if (!ended) {
            const auto last = std::string_view(bytes.get() + start, filled - start).rfind('\n');
            end = last == std::string_view::npos ? start : start + last + 1;
        }
        const char after = bytes[end];
        bytes[end] = '\0';
        records.Window(bytes.get() + start, bytes.get() + end, scratch.get());
        for (;;) {
            int line = 0;
            const auto outcome = records.Next(cells, line, why);
            if (outcome == Records::Outcome::End) {
                break;
            }
            if (outcome == Records::Outcome::Fault) {
                if (!ended && records.RanOut()) {
                    records.Rewind();
                    break;
                }
                return done(MapFileError{line, std::move(why)});
            }
            if (columns) {
                for (std::size_t k = 0; k < columns->count; ++k) {
                    const std::size_t at = columns->cells[k];
                    if (at < cells.size() && !cells[at].empty()) {
                        cells[at] = keep(cells[at]);
                    }
                }
            }
            if (auto error = reader.Take(cells, line)) {
                return done(*error);
            }
            if (!columns) {
                columns = KeptColumnsOf(*reader.HeaderRead());
                if (columns->description) {
                    records.LeaveUnescaped(*columns->description);
                }
            }
        }
        bytes[end] = after;
        start = static_cast<std::size_t>(records.At() - bytes.get());
        if (ended) {
            break;
        }
        fill();
    }
    return done(reader.Finish());
}

}  // namespace

MapFileResult ParseRegisterMap(std::string text)
{
    // One window for the whole text.
    return ParseRegisterMapInPieces(text, text.size() + 1);
}

MapFileResult ParseRegisterMapInPieces(std::string_view text, std::size_t window)
{
    TextInMemory source(text);
    return ParsePieces(source, window, text.size(), text.size());
}

MapFileResult LoadRegisterMapFile(const std::string& path)
{
    SmallFileReader file(path, kMaxMapFileBytes);
    if (!file.Problem().empty()) {
        return MapFileError{0, file.Problem()};
    }
    return ParsePieces(file, kWindowBytes, file.SizeSeen(), kMaxMapFileBytes);
}

std::string Describe(const std::string& path, const MapFileError& error)
{
    return Printable(path) + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) +
           ": " + error.reason;
}

}  // namespace corvane_sim
