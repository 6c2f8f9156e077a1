#include "registers/MapCheck.h"

#include "registers/NoValue.h"

#include "numbers/Numbers.h"
#include "text/PrintableText.h"
#include "text/WholeNumbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace corvane_sim {

namespace {

// A name longer than this does not fit the interface's name buffers.
constexpr std::size_t kMaxNameLength = 255;
// Values of a BYTE register in one read: 125 words, the most a Modbus read
// returns.
constexpr int kMaxByteCount = 250;
constexpr int kLastAddress = 65535;

using Reason = std::optional<std::string>;

// A reason, made from its parts.
std::string Say(std::initializer_list<std::string_view> parts)
{
    std::string reason;
    for (const auto part : parts) {
        reason += part;
    }
    return reason;
}

// How a reason shows a number: as the map file has it, or printed.
std::string Shown(const WrittenNumbers* written, WrittenNumbers::Number cell, double value)
{
    if (written != nullptr) {
        return std::string((*written)[cell]);
    }
    std::array<char, 32> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), printed.ptr);
}

std::string Shown(const WrittenNumbers* written, WrittenNumbers::Number cell, int value)
{
    return written != nullptr ? std::string((*written)[cell]) : std::to_string(value);
}

// Letters, digits, '_', '.' and '-', by the byte.
constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> chars{};
    for (int c = 0; c < 256; ++c) {
        chars[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                             (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                                             c == '-';
    }
    return chars;
}();

bool IsNameChar(char c)
{
    return kNameChars[static_cast<unsigned char>(c)];
}

bool IsNumeric(DataType type)
{
    return type != DataType::Byte && type != DataType::Bool;
}

bool IsFloat(DataType type)
{
    return type == DataType::Float32 || type == DataType::Float64;
}

// Names reach the tools as one command-line word: nothing a shell splits or
// quotes, and no leading '-', which would read as an option.
Reason NameFault(const Register& reg, const WrittenNumbers*)
{
    const std::string_view name = reg.name;
    if (name.empty()) {
        return "empty name";
    }
    if (name.size() > kMaxNameLength) {
        return Say({"name longer than ", std::to_string(kMaxNameLength), " characters"});
    }
    if (name.front() == '-') {
        return Say({"name ", QuotedCell(name), " starts with '-'"});
    }
    if (!std::all_of(name.begin(), name.end(), IsNameChar)) {
        return Say({"name ", QuotedCell(name),
                    " has a character other than letters, digits, '_', '.' and '-'"});
    }
    return std::nullopt;
}

Reason KindFault(const Register& reg, const WrittenNumbers*)
{
    // Empty type cells of coils, discrete inputs and bits already read BOOL.
    if (IsBitKind(reg.kind) && reg.type != DataType::Bool) {
        return Say({reg.kind == RegisterKind::Coil ? "a coil" : "a discrete input",
                    " is BOOL, not ", DataTypeName(reg.type)});
    }
    return std::nullopt;
}

Reason TypeFault(const Register& reg, const WrittenNumbers*)
{
    if (reg.IsBit() && !IsBitKind(reg.kind) && reg.type != DataType::Bool) {
        return Say({"a bit row is BOOL, not ", DataTypeName(reg.type)});
    }
    if (reg.type == DataType::Bool && !IsBitKind(reg.kind) && !reg.IsBit()) {
        return "BOOL applies to coils, discrete inputs and bit rows only";
    }
    return std::nullopt;
}

Reason AccessFault(const Register& reg, const WrittenNumbers*)
{
    if (IsReadOnlyKind(reg.kind) && reg.access != Access::Read) {
        return Say({reg.kind == RegisterKind::Input ? "input registers" : "discrete inputs",
                    " are read-only: access ", QuotedCell(NameOf(kAccessNames, reg.access)),
                    " is not read"});
    }
    return std::nullopt;
}

Reason CountFault(const Register& reg, const WrittenNumbers* written)
{
    if (reg.count < 1 || reg.count > kMaxByteCount) {
        return Say({"count ", QuotedCell(Shown(written, WrittenNumbers::kCount, reg.count)),
                    " is not a whole number from 1 to ", std::to_string(kMaxByteCount)});
    }
    if (reg.count != 1 && reg.type != DataType::Byte) {
        return "count applies to BYTE registers only";
    }
    return std::nullopt;
}

// `lastBit`: 31 for a bit of a 32-bit register the map describes above it.
Reason BitFault(const Register& reg, const WrittenNumbers* written, int lastBit)
{
    if (!reg.IsBit()) {
        return std::nullopt;
    }
    if (reg.bit < 0 || reg.bit > lastBit) {
        return Say({"bit ", QuotedCell(Shown(written, WrittenNumbers::kBit, reg.bit)),
                    " is not a whole number from 0 to ", std::to_string(lastBit)});
    }
    if (IsBitKind(reg.kind)) {
        return "bit applies to holding and input registers only";
    }
    return std::nullopt;
}

Reason AddressFault(const Register& reg, const WrittenNumbers* written)
{
    if (reg.address < 0 || reg.address > kLastAddress) {
        return Say({"address ", QuotedCell(Shown(written, WrittenNumbers::kAddress, reg.address)),
                    " is not a whole number from 0 to ", std::to_string(kLastAddress)});
    }
    if (reg.address + reg.Words() - 1 > kLastAddress) {
        return Say({"address ", std::to_string(reg.address), " leaves no room for its ",
                    std::to_string(reg.Words()), " words below ",
                    std::to_string(kLastAddress + 1)});
    }
    return std::nullopt;
}

constexpr int kLastModelId = 65534;  // 0xFFFF ends a device's list of models
constexpr int kLastInstance = 255;

Reason ModelFault(const Register& reg, const WrittenNumbers* written)
{
    if (!reg.InSunSpecModel()) {
        if (reg.sunspecInstance != 1) {
            return "sunspec_instance applies to SunSpec rows only (those with a sunspec_model)";
        }
        return std::nullopt;
    }
    if (reg.sunspecModel < 1 || reg.sunspecModel > kLastModelId) {
        return Say({"sunspec_model ",
                    QuotedCell(Shown(written, WrittenNumbers::kModel, reg.sunspecModel)),
                    " is not a whole number from 1 to ", std::to_string(kLastModelId)});
    }
    if (reg.sunspecInstance < 1 || reg.sunspecInstance > kLastInstance) {
        return Say({"sunspec_instance ",
                    QuotedCell(Shown(written, WrittenNumbers::kInstance, reg.sunspecInstance)),
                    " is not a whole number from 1 to ", std::to_string(kLastInstance)});
    }
    if (reg.kind != RegisterKind::Holding) {
        return Say(
            {"a SunSpec row is a holding register, not ", NameOf(kRegisterKindNames, reg.kind)});
    }
    if (reg.address < 2) {
        return Say({"address ", QuotedCell(Shown(written, WrittenNumbers::kAddress, reg.address)),
                    " of a SunSpec row is its offset from 2 on: 0 and 1 are its model's ID and "
                    "length"});
    }
    return std::nullopt;
}

Reason OrderFault(const Register& reg, const WrittenNumbers* written)
{
    const bool numeric = IsNumeric(reg.type);
    const int bytes = ValueBytes(reg.type);
    if (written != nullptr && !(numeric && bytes >= 4) &&
        (*written)[WrittenNumbers::kWordOrder] == "low-first") {
        return "word_order low-first applies to 32-bit types only";
    }
    const std::string_view order =
        written != nullptr ? (*written)[WrittenNumbers::kOrder] : std::string_view();
    if (!(numeric && bytes == 2) && (order == "AB" || order == "BA")) {
        return Say({"order ", QuotedCell(order), " applies to 16-bit types only"});
    }
    if (reg.byteOrder == ByteOrder::ABCD) {
        return std::nullopt;
    }
    if (!numeric) {
        const std::string shown = order.empty()
                                      ? std::string(NameOf(kByteOrderNames, reg.byteOrder))
                                      : std::string(order);
        return Say({"order ", QuotedCell(shown), " applies to numeric types only, not ",
                    DataTypeName(reg.type)});
    }
    if (bytes == 2 && SwapsWords(reg.byteOrder)) {
        // Only the old column gets here: `order` reads CDAB as AB on one word.
        return "word_order low-first applies to 32-bit types only";
    }
    return std::nullopt;
}

Reason ScaleFault(const Register& reg, const WrittenNumbers* written)
{
    if (reg.scale == 1 && reg.ScaleRegister().empty()) {
        return std::nullopt;
    }
    if (!reg.ScaleRegister().empty() && reg.scale != 1) {
        return "scale is a number or a register's name, not both";
    }
    if (reg.ScaleRegister().empty() && !(std::isfinite(reg.scale) && reg.scale != 0)) {
        return Say({"scale ", QuotedCell(Shown(written, WrittenNumbers::kScale, reg.scale)),
                    " is not a finite nonzero number"});
    }
    if (!IsNumeric(reg.type)) {
        return Say({"scale applies to numeric types only, not ", DataTypeName(reg.type)});
    }
    if (reg.ScaleRegister() == reg.name) {
        return Say({QuotedCell(reg.name), " is scaled by itself"});
    }
    return std::nullopt;
}

Reason OffsetFault(const Register& reg, const WrittenNumbers* written)
{
    if (reg.offset == 0) {
        return std::nullopt;
    }
    if (!std::isfinite(reg.offset)) {
        return Say({"offset ", QuotedCell(Shown(written, WrittenNumbers::kOffset, reg.offset)),
                    " is not a finite number"});
    }
    if (!IsNumeric(reg.type)) {
        return Say({"offset applies to numeric types only, not ", DataTypeName(reg.type)});
    }
    return std::nullopt;
}

Reason WriteFunctionFault(const Register& reg, const WrittenNumbers*)
{
    if (!reg.writeFunction) {
        return std::nullopt;
    }
    if (reg.kind != RegisterKind::Holding && reg.kind != RegisterKind::Coil) {
        return "write_function applies to holding registers and coils only";
    }
    if (reg.IsBit()) {
        return "write_function applies to whole registers only, not to a bit";
    }
    if (*reg.writeFunction == WriteFunction::Single && reg.Words() != 1) {
        return Say({"write_function single applies to one-word registers only, not to ",
                    std::to_string(reg.Words()), " words"});
    }
    return std::nullopt;
}

// A scaled bound as a reason shows it: to 15 digits, so that 65535 × 0.1
// is 6553.5, not the 6553.500000000001 a double makes of it.
std::string Approximately(double value)
{
    std::array<char, 32> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value,
                                       std::chars_format::general, 15);
    return std::string(text.data(), printed.ptr);
}

// Whole numbers in digits just past a 64-bit integer's limits round to the
// limit as doubles: their digits tell them apart.
bool DigitsBeyond64(DataType type, const WrittenNumbers* written, WrittenNumbers::Number cell)
{
    if (written == nullptr || (type != DataType::Int64 && type != DataType::UInt64)) {
        return false;
    }
    const std::string_view text = (*written)[cell];
    const std::size_t sign = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == sign ||
        !std::all_of(text.begin() + static_cast<long>(sign), text.end(), IsDecimalDigit)) {
        return false;
    }
    return type == DataType::Int64 ? !ParseWhole<std::int64_t>(text, Signs::Minus)
                                   : !ParseWhole<std::uint64_t>(text);
}

// A bound or default the type cannot hold: raw, or for a row scaled by
// numbers, once converted back to raw. A row scaled by a register is held
// to nothing here.
Reason ValueFault(std::string_view column, const Register& reg, double value,
                  const WrittenNumbers* written, WrittenNumbers::Number cell)
{
    if (!reg.ScaleRegister().empty()) {
        return std::nullopt;
    }
    const DataType type = reg.type;
    const ValueRange range = TypeRange(type);
    const auto quoted = [&] { return QuotedCell(Shown(written, cell, value)); };
    if (reg.scale != 1 || reg.offset != 0) {
        // The type's own range, scaled and back, may miss it by a rounding.
        const double slack = 1e-12 * std::max(std::fabs(range.min), std::fabs(range.max));
        const double raw = (value - reg.offset) / reg.scale;
        if (!(raw >= range.min - slack && raw <= range.max + slack)) {
            const ValueRange values = ScaledRange(type, reg.scale, reg.offset, false);
            return Say({column, " ", quoted(), " is beyond what ", DataTypeName(type),
                        " holds at this scale and offset (", Approximately(values.min), " to ",
                        Approximately(values.max), ")"});
        }
        return std::nullopt;
    }
    if (!(value >= range.min && value <= range.max) ||
        (std::fabs(value) >= 0x1p63 && DigitsBeyond64(type, written, cell))) {
        return Say({column, " ", quoted(), " is beyond the range of ", DataTypeName(type)});
    }
    if (!IsFloat(type) && !IsWhole(value)) {
        return Say({column, " ", quoted(), " is not a whole number, as ", DataTypeName(type),
                    " values are"});
    }
    return std::nullopt;
}

// Max, then min, then the default, each only if read.
Reason BoundsFault(const Register& reg, const WrittenNumbers* written, RegisterField unread)
{
    if (auto fault = ValueFault("max", reg, reg.max, written, WrittenNumbers::kMax)) {
        return fault;
    }
    if (RegisterField::Min >= unread) {
        return std::nullopt;
    }
    if (auto fault = ValueFault("min", reg, reg.min, written, WrittenNumbers::kMin)) {
        return fault;
    }
    if (reg.min > reg.max) {
        return Say({"min ", Shown(written, WrittenNumbers::kMin, reg.min), " is above max ",
                    Shown(written, WrittenNumbers::kMax, reg.max)});
    }
    if (RegisterField::Default >= unread) {
        return std::nullopt;
    }
    if (auto fault =
            ValueFault("default", reg, reg.defaultValue, written, WrittenNumbers::kDefault)) {
        return fault;
    }
    if (reg.defaultValue < reg.min || reg.defaultValue > reg.max) {
        return Say({"default ", Shown(written, WrittenNumbers::kDefault, reg.defaultValue),
                    " is outside min-max"});
    }
    return std::nullopt;
}

Reason NoValueFault(const Register& reg)
{
    if (reg.NoValue().empty()) {
        return std::nullopt;
    }
    auto parsed = ParseNoValueMarks(reg.type, reg.NoValue());
    if (auto* why = std::get_if<std::string>(&parsed)) {
        return std::move(*why);
    }
    return std::nullopt;
}

// What a simulated device does beyond keeping values, where it can.
Reason BehaviourFault(const Register& reg)
{
    if (!reg.LoopbackOf().empty() && reg.access != Access::Read) {
        return Say({QuotedCell(reg.name), " reads back ", QuotedCell(reg.LoopbackOf()),
                    " but is not read-only"});
    }
    if (reg.resetsDevice && !reg.Writable()) {
        return Say({QuotedCell(reg.name), " resets the device but cannot be written"});
    }
    return std::nullopt;
}

struct FieldCheck {
    RegisterField field;
    Reason (*check)(const Register&, const WrittenNumbers*);
};

// In field order; the bounds come after these. The bit's check depends on
// the rows above (BitFault), so it has none here.
constexpr FieldCheck kFieldChecks[] = {
    {RegisterField::Name, NameFault},       {RegisterField::Kind, KindFault},
    {RegisterField::Type, TypeFault},       {RegisterField::Access, AccessFault},
    {RegisterField::Count, CountFault},     {RegisterField::Bit, nullptr},
    {RegisterField::Address, AddressFault}, {RegisterField::Model, ModelFault},
    {RegisterField::Order, OrderFault},     {RegisterField::Scale, ScaleFault},
    {RegisterField::Offset, OffsetFault},   {RegisterField::WriteFunction, WriteFunctionFault},
};

// Past the last field: every field was read.
constexpr auto kEveryFieldRead =
    static_cast<RegisterField>(static_cast<int>(RegisterField::Unit) + 1);

// The first fault of the register alone, in the fields before `unread`.
Reason FaultOf(const Register& reg, const WrittenNumbers* written, RegisterField unread,
               int lastBit)
{
    for (const FieldCheck& check : kFieldChecks) {
        if (check.field >= unread) {
            return std::nullopt;
        }
        if (auto fault = check.check != nullptr ? check.check(reg, written)
                                                : BitFault(reg, written, lastBit)) {
            return fault;
        }
    }
    if (RegisterField::Max >= unread) {
        return std::nullopt;
    }
    if (auto fault = BoundsFault(reg, written, unread)) {
        return fault;
    }
    if (RegisterField::NoValue >= unread) {
        return std::nullopt;
    }
    if (auto fault = NoValueFault(reg)) {
        return fault;
    }
    // The unit, checked where it is read (no register keeps it), then what
    // the map's own table gives a register to do.
    return RegisterField::Unit < unread ? BehaviourFault(reg) : std::nullopt;
}

// Whole registers whose bits rows may name: one value of a 16-bit or
// 32-bit integer type, in a table of words.
bool HoldsBits(const Register& reg)
{
    const bool integer = reg.type == DataType::UInt16 || reg.type == DataType::Int16 ||
                         reg.type == DataType::UInt32 || reg.type == DataType::Int32;
    return !reg.IsBit() && !IsBitKind(reg.kind) && integer && reg.count == 1;
}

bool SameScaling(const Register& a, const Register& b)
{
    return a.scale == b.scale && a.offset == b.offset && a.ScaleRegister() == b.ScaleRegister();
}

bool IsWholeNumberType(DataType type)
{
    return IsNumeric(type) && !IsFloat(type);
}

}  // namespace

bool UnitFault(std::string_view unit, std::string& why)
{
    for (const char c : unit) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            why = "unit has a control character";
            return true;
        }
    }
    return false;
}

std::string QuotedCell(std::string_view text)
{
    return "'" + Printable(text) + "'";
}

namespace {

template <typename Sorted, typename Key>
auto FirstNotBefore(Sorted& sorted, const Key& key)
{
    return std::lower_bound(sorted.begin(), sorted.end(), key,
                            [](const auto& entry, const Key& k) { return entry.first < k; });
}

}  // namespace

const Register* MapChecker::Find(std::string_view name) const
{
    const auto found = byName_.find(name);
    return found != byName_.end() ? &registers_[found->second] : nullptr;
}

std::optional<std::string> MapChecker::NameClash(const Register& reg) const
{
    const auto twin = byName_.find(reg.name);
    if (twin == byName_.end()) {
        return std::nullopt;
    }
    return "name " + QuotedCell(reg.name) + " is already on line " +
           std::to_string(lines_[twin->second]);
}

std::string MapChecker::Overlap(const Register& reg, std::size_t holder) const
{
    return "addresses of " + QuotedCell(reg.name) + " overlap " +
           QuotedCell(registers_[holder].name) + " on line " + std::to_string(lines_[holder]);
}

std::string MapChecker::BitClash(const Register& reg) const
{
    const auto twin = std::find_if(registers_.begin(), registers_.end(), [&](const Register& r) {
        return r.kind == reg.kind && r.sunspecModel == reg.sunspecModel &&
               r.sunspecInstance == reg.sunspecInstance && r.address == reg.address &&
               r.bit == reg.bit;
    });
    const auto at = static_cast<std::size_t>(twin - registers_.begin());
    return "bit " + std::to_string(reg.bit) + " of " + QuotedCell(reg.name) + " is that of " +
           QuotedCell(twin->name) + " on line " + std::to_string(lines_[at]);
}

const MapChecker::Spans* MapChecker::SpansOf(const Register& reg) const
{
    if (!reg.InSunSpecModel()) {
        return &spans_[static_cast<std::size_t>(reg.kind)];
    }
    const auto model = modelSpans_.find({reg.sunspecModel, reg.sunspecInstance});
    return model != modelSpans_.end() ? &model->second : nullptr;
}

MapChecker::Spans& MapChecker::SpansOf(const Register& reg)
{
    if (!reg.InSunSpecModel()) {
        return spans_[static_cast<std::size_t>(reg.kind)];
    }
    return modelSpans_[{reg.sunspecModel, reg.sunspecInstance}];
}

const MapChecker::Span* MapChecker::WholeAt(const Register& reg) const
{
    const Spans* spans = SpansOf(reg);
    if (spans == nullptr) {
        return nullptr;
    }
    const auto at = FirstNotBefore(*spans, reg.address);
    if (at == spans->end() || at->first != reg.address || registers_[at->second.index].IsBit()) {
        return nullptr;
    }
    return &at->second;
}

int MapChecker::LastBit(const Register& bitRow) const
{
    const Span* whole = WholeAt(bitRow);
    if (whole == nullptr) {
        return 15;
    }
    const Register& holder = registers_[whole->index];
    return HoldsBits(holder) && holder.Words() == 2 ? 31 : 15;
}

// A row views the register an earlier row placed at its address, sharing its
// words: a bit row, of a register of one 16-bit or 32-bit integer; or a
// whole row of the same type, count and order that scales it otherwise (a
// raw row and a scaled one).
bool MapChecker::Views(const Register& reg, const Span& whole) const
{
    const Register& holder = registers_[whole.index];
    if (reg.IsBit()) {
        return HoldsBits(holder);
    }
    if (reg.type != holder.type || reg.count != holder.count || reg.byteOrder != holder.byteOrder ||
        SameScaling(reg, holder)) {
        return false;
    }
    const auto views = views_.find(whole.index);
    return views == views_.end() ||
           std::none_of(views->second.begin(), views->second.end(),
                        [&](std::size_t i) { return SameScaling(reg, registers_[i]); });
}

std::optional<std::string> MapChecker::AddressClash(const Register& reg) const
{
    const Spans* found = SpansOf(reg);
    if (found == nullptr || found->empty() || found->back().second.end <= reg.address) {
        return std::nullopt;  // after every word so far
    }
    const Spans& spans = *found;
    const int end = reg.address + reg.Words();
    // Spans never overlap: only the one before the address, and the first
    // after it, can reach into the register's words.
    const auto after = FirstNotBefore(spans, reg.address + 1);
    if (after != spans.begin()) {
        const auto& [first, span] = *std::prev(after);
        if (span.end > reg.address) {
            const bool bitsOfOneWord = registers_[span.index].IsBit();
            // A view of what a row above placed here covers its words alone.
            const bool view = first == reg.address && !bitsOfOneWord && Views(reg, span);
            if (!view && (!reg.IsBit() || !bitsOfOneWord)) {
                return Overlap(reg, span.index);
            }
            if (reg.IsBit() && (span.bits & (std::uint32_t{1} << reg.bit)) != 0) {
                return BitClash(reg);
            }
            return std::nullopt;
        }
    }
    if (after != spans.end() && after->first < end) {
        return Overlap(reg, after->second.index);
    }
    return std::nullopt;
}

MapChecker::MapChecker(std::size_t expected)
{
    registers_.reserve(expected);
    lines_.reserve(expected);
    byName_.reserve(expected);
}

std::optional<MapProblem> MapChecker::Add(const Register& reg, int line,
                                          const WrittenNumbers* written)
{
    const int lastBit = reg.IsBit() ? LastBit(reg) : 15;
    Reason fault = FaultOf(reg, written, kEveryFieldRead, lastBit);
    if (!fault) {
        fault = NameClash(reg);
    }
    if (!fault) {
        fault = AddressClash(reg);
    }
    if (fault) {
        return MapProblem{line, std::move(*fault)};
    }
    const std::size_t index = registers_.size();
    registers_.push_back(reg);
    lines_.push_back(line);
    byName_.emplace(reg.name, index);
    Spans& spans = SpansOf(reg);
    const std::uint32_t bit = reg.IsBit() ? std::uint32_t{1} << reg.bit : 0u;
    const auto at = FirstNotBefore(spans, reg.address);
    if (at != spans.end() && at->first == reg.address) {
        at->second.bits |= bit;  // another bit row, or a view of the register
        if (!reg.IsBit()) {
            views_[at->second.index].push_back(index);
        }
    } else {
        spans.insert(at, {reg.address, Span{reg.address + reg.Words(), index, bit}});
    }
    return std::nullopt;
}

MapProblem MapChecker::Unreadable(const Register& partial, int line, const WrittenNumbers* written,
                                  RegisterField unread, std::string why) const
{
    const int lastBit = partial.IsBit() ? LastBit(partial) : 15;
    if (auto fault = FaultOf(partial, written, unread, lastBit)) {
        return {line, std::move(*fault)};
    }
    return {line, std::move(why)};
}

std::optional<std::string> MapChecker::ScaleRegisterFault(const Register& scaled) const
{
    const auto what = [&](std::string_view which) {
        return QuotedCell(scaled.name) + " is scaled by " + QuotedCell(scaled.ScaleRegister()) +
               ", which " + std::string(which);
    };
    const Register* source = Find(scaled.ScaleRegister());
    if (source == nullptr) {
        return what("is not in the map");
    }
    if (source->access == Access::Write) {
        return what("cannot be read");
    }
    if (source->kind != RegisterKind::Holding && source->kind != RegisterKind::Input) {
        return what("is not a holding or input register");
    }
    if (source->IsBit()) {
        return what("is a bit, not a whole register");
    }
    if (!IsWholeNumberType(source->type) || source->count != 1) {
        return what("is not one whole number (" + std::string(DataTypeName(source->type)) + ")");
    }
    if (!source->ScaleRegister().empty()) {
        return what("is itself scaled by a register");
    }
    return std::nullopt;
}

std::optional<std::string> MapChecker::LoopbackFault(const Register& input) const
{
    const auto what = [&](std::string_view which) {
        return QuotedCell(input.name) + " reads back " + QuotedCell(input.LoopbackOf()) +
               ", which " + std::string(which);
    };
    const Register* source = Find(input.LoopbackOf());
    if (source == nullptr) {
        return what("is not in the map");
    }
    if (source->access != Access::ReadWrite) {
        return what("keeps no value (not read-write)");
    }
    if (source->count != input.count) {
        return what("holds " + std::to_string(source->count) + " values, not " +
                    std::to_string(input.count));
    }
    return std::nullopt;
}

std::optional<MapProblem> MapChecker::Finish() const
{
    if (registers_.empty()) {
        return MapProblem{0, "no registers"};
    }
    for (std::size_t i = 0; i < registers_.size(); ++i) {
        const Register& reg = registers_[i];
        Reason fault;
        if (!reg.ScaleRegister().empty()) {
            fault = ScaleRegisterFault(reg);
        }
        if (!fault && !reg.LoopbackOf().empty()) {
            fault = LoopbackFault(reg);
        }
        if (fault) {
            return MapProblem{lines_[i], std::move(*fault)};
        }
    }
    return std::nullopt;
}

std::optional<MapProblem> CheckMap(RegisterList registers, const int* lines)
{
    MapChecker checker;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const int line = lines != nullptr ? lines[i] : static_cast<int>(i) + 1;
        if (auto problem = checker.Add(registers[i], line)) {
            return problem;
        }
    }
    return checker.Finish();
}

}  // namespace corvane_sim
