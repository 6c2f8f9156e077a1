#include "registers/MapCheck.h"

#include "text/Numbers.h"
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

constexpr bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

// One look-up a character: every name of a map passes through here.
constexpr std::array<std::uint8_t, 256> kNameChars = [] {
    std::array<std::uint8_t, 256> chars{};
    for (int c = 0; c < 256; ++c) {
        chars[static_cast<std::size_t>(c)] = IsNameChar(static_cast<char>(c)) ? 1 : 0;
    }
    return chars;
}();

// Eight characters from `text`, their look-ups and-ed: no branch each.
std::uint8_t EightNameChars(const unsigned char* text)
{
    return kNameChars[text[0]] & kNameChars[text[1]] & kNameChars[text[2]] & kNameChars[text[3]] &
           kNameChars[text[4]] & kNameChars[text[5]] & kNameChars[text[6]] & kNameChars[text[7]];
}

bool IsName(std::string_view name)
{
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    std::uint8_t all = 1;
    if (size < 8) {
        for (std::size_t i = 0; i < size && all != 0; ++i) {
            all &= kNameChars[text[i]];
        }
        return all != 0;
    }
    // The last eight overlap those before where the size is not a multiple
    // of eight. Stopping at a fault keeps the compiler from making this
    // loop a vector one, which costs more on the short names maps have.
    const unsigned char* const last = text + size - 8;
    for (; text < last && all != 0; text += 8) {
        all &= EightNameChars(text);
    }
    return (all & EightNameChars(last)) != 0;
}

// A check's answer: true for a fault, its reason then in `why`. The reason
// is worded only then, and out of line: the checks stay small enough to
// inline for the rows that pass them, which is every row of a map in use.
template <typename Words>
[[gnu::noinline, gnu::cold]] bool Worded(std::string& why, const Words& words)
{
    why = words();
    return true;
}

// A reason, made from its parts.
std::string Say(std::initializer_list<std::string_view> parts)
{
    std::string reason;
    for (const auto part : parts) {
        reason += part;
    }
    return reason;
}

// Names reach the tools as one command-line word: nothing a shell splits or
// quotes, and no leading '-', which would read as an option.
[[gnu::always_inline]] inline bool NameFault(const Register& reg, const WrittenNumbers*, int,
                                             std::string& why)
{
    const std::string_view name = reg.name;
    if (name.empty()) {
        return Worded(why, [&] { return Say({"empty name"}); });
    }
    if (name.size() > kMaxNameLength) {
        return Worded(why, [&] {
            return Say({"name longer than ", std::to_string(kMaxNameLength), " characters"});
        });
    }
    if (name.front() == '-') {
        return Worded(why, [&] { return Say({"name ", QuotedCell(name), " starts with '-'"}); });
    }
    if (!IsName(name)) {
        return Worded(why, [&] {
            return Say({"name ", QuotedCell(name),
                        " has a character other than letters, digits, '_', '.' and '-'"});
        });
    }
    return false;
}

[[gnu::always_inline]] inline bool CountFault(const Register& reg, const WrittenNumbers* written,
                                              int, std::string& why)
{
    if (reg.count < 1 || reg.count > kMaxByteCount) {
        return Worded(why, [&] {
            return Say({"count ", QuotedCell(Shown(written, WrittenNumbers::kCount, reg.count)),
                        " is not a whole number from 1 to ", std::to_string(kMaxByteCount)});
        });
    }
    if (reg.count != 1 && reg.type != DataType::Byte) {
        return Worded(why, [&] { return Say({"count applies to BYTE registers only"}); });
    }
    return false;
}

[[gnu::always_inline]] inline bool AddressFault(const Register& reg, const WrittenNumbers* written,
                                                int, std::string& why)
{
    if (reg.address < 0 || reg.address > kLastAddress) {
        return Worded(why, [&] {
            return Say({"address ",
                        QuotedCell(Shown(written, WrittenNumbers::kAddress, reg.address)),
                        " is not a whole number from 0 to ", std::to_string(kLastAddress)});
        });
    }
    if (reg.address + reg.Words() - 1 > kLastAddress) {
        return Worded(why, [&] {
            return Say({"address ", std::to_string(reg.address), " leaves no room for its ",
                        std::to_string(reg.Words()), " words below ",
                        std::to_string(kLastAddress + 1)});
        });
    }
    return false;
}

[[gnu::always_inline]] inline bool KindFault(const Register& reg, const WrittenNumbers*, int,
                                             std::string& why)
{
    // Empty type cells of coils, discrete inputs and bits already read BOOL.
    if (IsBitKind(reg.kind) && reg.type != DataType::Bool) {
        return Worded(why, [&] {
            return Say({reg.kind == RegisterKind::Coil ? "a coil" : "a discrete input",
                        " is BOOL, not ", DataTypeName(reg.type)});
        });
    }
    return false;
}

[[gnu::always_inline]] inline bool TypeFault(const Register& reg, const WrittenNumbers*, int,
                                             std::string& why)
{
    if (reg.IsBit() && !IsBitKind(reg.kind) && reg.type != DataType::Bool) {
        return Worded(why, [&] {
            return Say({"a bit row is BOOL, not ", DataTypeName(reg.type)});
        });
    }
    if (reg.type == DataType::Bool && !IsBitKind(reg.kind) && !reg.IsBit()) {
        return Worded(
            why, [&] { return Say({"BOOL applies to coils, discrete inputs and bit rows only"}); });
    }
    return false;
}

[[gnu::always_inline]] inline bool AccessFault(const Register& reg, const WrittenNumbers*, int,
                                               std::string& why)
{
    if (IsReadOnlyKind(reg.kind) && reg.access != Access::Read) {
        return Worded(why, [&] {
            return Say({reg.kind == RegisterKind::Input ? "input registers" : "discrete inputs",
                        " are read-only: access ", QuotedCell(NameOf(kAccessNames, reg.access)),
                        " is not read"});
        });
    }
    return false;
}

[[gnu::always_inline]] inline bool BitFault(const Register& reg, const WrittenNumbers* written, int,
                                            std::string& why)
{
    if (!reg.IsBit()) {
        return false;
    }
    if (reg.bit < 0 || reg.bit > 15) {
        return Worded(why, [&] {
            return Say({"bit ", QuotedCell(Shown(written, WrittenNumbers::kBit, reg.bit)),
                        " is not a whole number from 0 to 15"});
        });
    }
    if (IsBitKind(reg.kind)) {
        return Worded(why,
                      [&] { return Say({"bit applies to holding and input registers only"}); });
    }
    return false;
}

constexpr bool IsNumeric(DataType type)
{
    return type != DataType::Byte && type != DataType::Bool;
}

constexpr bool IsWholeType(DataType type)
{
    return IsNumeric(type) && type != DataType::Float32 && type != DataType::Float64;
}

// The order as a reason names it: as written, or by its name.
std::string OrderShown(const Register& reg, const WrittenNumbers* written)
{
    return written != nullptr && !(*written)[WrittenNumbers::kOrder].empty()
               ? std::string((*written)[WrittenNumbers::kOrder])
               : std::string(NameOf(kByteOrderNames, reg.byteOrder));
}

[[gnu::always_inline]] inline bool OrderFault(const Register& reg, const WrittenNumbers* written,
                                              int, std::string& why)
{
    const bool numeric = IsNumeric(reg.type);
    const int bytes = ValueBytes(reg.type);
    // A cell is looked at only where the type rules out what it may say:
    // a 32- or 64-bit type takes any word order, a 16-bit one any order.
    if (written != nullptr && !(numeric && bytes >= 4) &&
        (*written)[WrittenNumbers::kWordOrder] == "low-first") {
        return Worded(why,
                      [&] { return Say({"word_order low-first applies to 32-bit types only"}); });
    }
    if (written != nullptr && !(numeric && bytes == 2)) {
        const std::string_view order = (*written)[WrittenNumbers::kOrder];
        if (order == "AB" || order == "BA") {
            return Worded(why, [&] {
                return Say({"order ", QuotedCell(order), " applies to 16-bit types only"});
            });
        }
    }
    if (reg.byteOrder == ByteOrder::ABCD) {
        return false;
    }
    if (!numeric) {
        return Worded(why, [&] {
            return Say({"order ", QuotedCell(OrderShown(reg, written)),
                        " applies to numeric types only, not ", DataTypeName(reg.type)});
        });
    }
    if (bytes == 2 && SwapsWords(reg.byteOrder)) {
        // Only the old column gets here: `order` reads CDAB as AB on one word.
        return Worded(why,
                      [&] { return Say({"word_order low-first applies to 32-bit types only"}); });
    }
    return false;
}

[[gnu::always_inline]] inline bool ScaleFault(const Register& reg, const WrittenNumbers* written,
                                              int, std::string& why)
{
    const bool scaled = reg.scale != 1 || !reg.ScaleRegister().empty();
    if (!scaled) {
        return false;
    }
    if (!reg.ScaleRegister().empty() && reg.scale != 1) {
        return Worded(why,
                      [&] { return Say({"scale is a number or a register's name, not both"}); });
    }
    if (reg.ScaleRegister().empty() && !(std::isfinite(reg.scale) && reg.scale != 0)) {
        return Worded(why, [&] {
            return Say({"scale ", QuotedCell(Shown(written, WrittenNumbers::kScale, reg.scale)),
                        " is not a finite nonzero number"});
        });
    }
    if (!IsNumeric(reg.type)) {
        return Worded(why, [&] {
            return Say({"scale applies to numeric types only, not ", DataTypeName(reg.type)});
        });
    }
    if (reg.ScaleRegister() == reg.name) {
        return Worded(why, [&] { return Say({QuotedCell(reg.name), " is scaled by itself"}); });
    }
    return false;
}

[[gnu::always_inline]] inline bool OffsetFault(const Register& reg, const WrittenNumbers* written,
                                               int, std::string& why)
{
    if (reg.offset == 0) {
        return false;
    }
    if (!std::isfinite(reg.offset)) {
        return Worded(why, [&] {
            return Say({"offset ", QuotedCell(Shown(written, WrittenNumbers::kOffset, reg.offset)),
                        " is not a finite number"});
        });
    }
    if (!IsNumeric(reg.type)) {
        return Worded(why, [&] {
            return Say({"offset applies to numeric types only, not ", DataTypeName(reg.type)});
        });
    }
    return false;
}

[[gnu::always_inline]] inline bool WriteFunctionFault(const Register& reg, const WrittenNumbers*,
                                                      int, std::string& why)
{
    if (!reg.writeFunction) {
        return false;
    }
    if (reg.kind != RegisterKind::Holding && reg.kind != RegisterKind::Coil) {
        return Worded(why, [&] {
            return Say({"write_function applies to holding registers and coils only"});
        });
    }
    if (reg.IsBit()) {
        return Worded(why, [&] {
            return Say({"write_function applies to whole registers only, not to a bit"});
        });
    }
    if (*reg.writeFunction == WriteFunction::Single && reg.Words() != 1) {
        return Worded(why, [&] {
            return Say({"write_function single applies to one-word registers only, not to ",
                        std::to_string(reg.Words()), " words"});
        });
    }
    return false;
}

// "max '70000' is beyond ...": a bound or default as a reason names it.
std::string ValueReason(std::string_view column, double value, const WrittenNumbers* written,
                        WrittenNumbers::Number cell, std::string_view why, DataType type,
                        std::string_view after)
{
    return Say(
        {column, " ", QuotedCell(Shown(written, cell, value)), why, DataTypeName(type), after});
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

// What a bound or default is held to, by type: every row asks three times.
struct HeldValues {
    ValueRange range;
    // The type's own range, scaled and back, may miss it by a rounding.
    double slack;
    bool whole;
};

constexpr std::size_t kByteSlot = 9;

constexpr std::size_t SlotOf(DataType type)
{
    return type == DataType::Byte ? kByteSlot : static_cast<std::size_t>(type);
}

constexpr bool EveryTypeHasASlot()
{
    for (const auto& named : kDataTypeNames) {
        if (SlotOf(named.value) > kByteSlot) {
            return false;
        }
    }
    return true;
}
static_assert(EveryTypeHasASlot(), "a new type needs its slot in kHeldValues");

// std::fabs, which a constant expression cannot call.
constexpr double Magnitude(double value)
{
    return value < 0 ? -value : value;
}

constexpr HeldValues HeldValuesOf(DataType type)
{
    const ValueRange range = TypeRange(type);
    return {range, 1e-12 * std::max(Magnitude(range.min), Magnitude(range.max)),
            type != DataType::Float32 && type != DataType::Float64};
}

constexpr std::array<HeldValues, kByteSlot + 1> kHeldValues = [] {
    std::array<HeldValues, kByteSlot + 1> held{};
    for (const auto& named : kDataTypeNames) {
        held[SlotOf(named.value)] = HeldValuesOf(named.value);
    }
    return held;
}();

// How a row's bounds and default are held to its type, worked out once a
// row. A row scaled by numbers is held to what its raw values give; one
// scaled by a register, to nothing here.
struct ValueTest {
    enum {
        kNone,
        kRaw,
        kScaled
    } how;
    // For kScaled, the raw range with its rounding slack.
    double min;
    double max;
    bool whole;
};

ValueTest ValueTestOf(const Register& reg)
{
    if (!reg.ScaleRegister().empty()) {
        return {ValueTest::kNone, 0, 0, false};
    }
    const HeldValues& held = kHeldValues[SlotOf(reg.type)];
    if (reg.scale != 1 || reg.offset != 0) {
        return {ValueTest::kScaled, held.range.min - held.slack, held.range.max + held.slack,
                false};
    }
    return {ValueTest::kRaw, held.range.min, held.range.max, held.whole};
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
    if (text.size() == sign || !std::all_of(text.begin() + static_cast<long>(sign), text.end(),
                                            [](char c) { return IsDecimalDigit(c); })) {
        return false;
    }
    return type == DataType::Int64 ? !ParseWhole<std::int64_t>(text, Signs::Minus)
                                   : !ParseWhole<std::uint64_t>(text);
}

// A bound or default the type cannot hold.
[[gnu::always_inline]] inline bool ValueFault(const ValueTest& test, std::string_view column,
                                              const Register& reg, double value,
                                              const WrittenNumbers* written,
                                              WrittenNumbers::Number cell, std::string& why)
{
    const DataType type = reg.type;
    if (test.how == ValueTest::kScaled) {
        const double raw = (value - reg.offset) / reg.scale;
        if (!(raw >= test.min && raw <= test.max)) {
            return Worded(why, [&] {
                const ValueRange values = ScaledRange(type, reg.scale, reg.offset, false);
                return ValueReason(column, value, written, cell, " is beyond what ", type,
                                   " holds at this scale and offset (" + Approximately(values.min) +
                                       " to " + Approximately(values.max) + ")");
            });
        }
        return false;
    }
    if (test.how == ValueTest::kNone) {
        return false;
    }
    if (!(value >= test.min && value <= test.max) ||
        (Magnitude(value) >= 0x1p63 && DigitsBeyond64(type, written, cell))) {
        return Worded(why, [&] {
            return ValueReason(column, value, written, cell, " is beyond the range of ", type, "");
        });
    }
    if (test.whole && !IsWhole(value)) {
        return Worded(why, [&] {
            return ValueReason(column, value, written, cell, " is not a whole number, as ", type,
                               " values are");
        });
    }
    return false;
}

// Max, then min, then the default, up to the unread field: one check for
// the three, as they share the row's value test.
[[gnu::always_inline]] inline bool BoundsFault(const Register& reg, const WrittenNumbers* written,
                                               int unread, std::string& why)
{
    const ValueTest test = ValueTestOf(reg);
    if (ValueFault(test, "max", reg, reg.max, written, WrittenNumbers::kMax, why)) {
        return true;
    }
    if (static_cast<int>(RegisterField::Min) >= unread) {
        return false;
    }
    if (ValueFault(test, "min", reg, reg.min, written, WrittenNumbers::kMin, why)) {
        return true;
    }
    if (reg.min > reg.max) {
        return Worded(why, [&] {
            return Say({"min ", Shown(written, WrittenNumbers::kMin, reg.min), " is above max ",
                        Shown(written, WrittenNumbers::kMax, reg.max)});
        });
    }
    if (static_cast<int>(RegisterField::Default) >= unread) {
        return false;
    }
    if (ValueFault(test, "default", reg, reg.defaultValue, written, WrittenNumbers::kDefault,
                   why)) {
        return true;
    }
    if (reg.defaultValue < reg.min || reg.defaultValue > reg.max) {
        return Worded(why, [&] {
            return Say({"default ", Shown(written, WrittenNumbers::kDefault, reg.defaultValue),
                        " is outside min-max"});
        });
    }
    return false;
}

// What a simulated device does beyond keeping values, where it can.
bool BehaviourFault(const Register& reg, std::string& why)
{
    if (!reg.LoopbackOf().empty() && reg.access != Access::Read) {
        return Worded(why, [&] {
            return Say({QuotedCell(reg.name), " reads back ", QuotedCell(reg.LoopbackOf()),
                        " but is not read-only"});
        });
    }
    if (reg.resetsDevice && !reg.Writable()) {
        return Worded(why, [&] {
            return Say({QuotedCell(reg.name), " resets the device but cannot be written"});
        });
    }
    return false;
}

struct FieldCheck {
    RegisterField field;
    // Checks this field and those after it up to the next entry's, each
    // only if before `unread`.
    bool (*check)(const Register&, const WrittenNumbers*, int unread, std::string& why);
};

// In field order.
constexpr FieldCheck kFieldChecks[] = {
    {RegisterField::Name, NameFault},
    {RegisterField::Kind, KindFault},
    {RegisterField::Type, TypeFault},
    {RegisterField::Access, AccessFault},
    {RegisterField::Count, CountFault},
    {RegisterField::Bit, BitFault},
    {RegisterField::Address, AddressFault},
    {RegisterField::Order, OrderFault},
    {RegisterField::Scale, ScaleFault},
    {RegisterField::Offset, OffsetFault},
    {RegisterField::WriteFunction, WriteFunctionFault},
    {RegisterField::Max, BoundsFault},  // and min and default
};

// The first fault of the register alone, up to its unread field if any.
// The table is walked at compile time: each check is then a direct call,
// inlined, for every row of a map. The checks are marked always_inline:
// left to itself, the compiler stops inlining partway through a walk this
// long, and each call left out costs a row more than the check's own tests.
template <std::size_t I = 0>
[[gnu::always_inline]] inline bool FaultOf(const Register& reg, const WrittenNumbers* written,
                                           int unread, std::string& why)
{
    if constexpr (I == std::size(kFieldChecks)) {
        // The unit, checked where it is read (no register keeps it), then
        // what the map's own table gives a register to do.
        return static_cast<int>(RegisterField::Unit) < unread && BehaviourFault(reg, why);
    } else {
        constexpr FieldCheck kCheck = kFieldChecks[I];
        if (static_cast<int>(kCheck.field) >= unread) {
            return false;
        }
        if (kCheck.check(reg, written, unread, why)) {
            return true;
        }
        return FaultOf<I + 1>(reg, written, unread, why);
    }
}

// Past the last field: every field was read.
constexpr int kEveryFieldRead = static_cast<int>(RegisterField::Unit) + 1;

}  // namespace

bool UnitFault(std::string_view unit, std::string& why)
{
    for (const char c : unit) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return Worded(why, [&] { return Say({"unit has a control character"}); });
        }
    }
    return false;
}

std::string QuotedCell(std::string_view text)
{
    return "'" + Printable(text) + "'";
}

namespace {

constexpr std::size_t KindIndex(RegisterKind kind)
{
    return static_cast<std::size_t>(kind);
}

// FNV-1a, enough to spread names over the slots.
std::size_t NameHash(std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char ch : name) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

}  // namespace

long MapChecker::Find(std::string_view name) const
{
    if (namesInOrder_) {
        const auto found = std::lower_bound(
            registers_.begin(), registers_.end(), name,
            [](const Register& reg, std::string_view wanted) { return reg.name < wanted; });
        return found != registers_.end() && found->name == name
                   ? static_cast<long>(found - registers_.begin())
                   : -1;
    }
    return Find(name, NameHash(name));
}

long MapChecker::Find(std::string_view name, std::size_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) {
            return -1;
        }
        if (registers_[slot - 1].name == name) {
            return static_cast<long>(slot - 1);
        }
    }
}

void MapChecker::Reserve(std::size_t registers)
{
    registers_.reserve(registers);
    lines_.reserve(registers);
}

void MapChecker::Remember(std::size_t index, std::size_t hash)
{
    // At most half full, so a probe always meets a free slot soon.
    if ((index + 1) * 2 > slots_.size()) {
        std::vector<std::uint32_t> grown(std::max<std::size_t>(64, slots_.size() * 2), 0);
        const std::size_t mask = grown.size() - 1;
        for (std::size_t k = 0; k < index; ++k) {
            std::size_t i = NameHash(registers_[k].name) & mask;
            while (grown[i] != 0) {
                i = (i + 1) & mask;
            }
            grown[i] = static_cast<std::uint32_t>(k + 1);
        }
        slots_ = std::move(grown);
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) {
        i = (i + 1) & mask;
    }
    slots_[i] = static_cast<std::uint32_t>(index + 1);
}

void MapChecker::MakeNameSlots()
{
    namesInOrder_ = false;
    std::size_t size = 64;
    while (size < std::max(registers_.capacity(), registers_.size() + 1) * 2) {
        size *= 2;
    }
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < registers_.size(); ++k) {
        Remember(k, NameHash(registers_[k].name));
    }
}

bool MapChecker::NameAfterLast(const Register& reg) const
{
    return namesInOrder_ && (registers_.empty() || registers_.back().name < reg.name);
}

bool MapChecker::NameClash(const Register& reg, std::string& why)
{
    // Reached only for a name not after the last: the names are out of order
    // from here on.
    if (namesInOrder_) {
        MakeNameSlots();
    }
    const long twin = Find(reg.name, NameHash(reg.name));
    if (twin < 0) {
        return false;
    }
    why = Twin(reg, static_cast<std::size_t>(twin));
    return true;
}

std::string MapChecker::Twin(const Register& reg, std::size_t twin) const
{
    return "name " + QuotedCell(reg.name) + " is already on line " + std::to_string(lines_[twin]);
}

std::string MapChecker::Overlap(const Register& reg, std::uint32_t owner) const
{
    return "addresses of " + QuotedCell(reg.name) + " overlap " +
           QuotedCell(registers_[owner - 1].name) + " on line " + std::to_string(lines_[owner - 1]);
}

std::string MapChecker::BitClash(const Register& reg) const
{
    // Rare, and only on the way out: look for the row of that bit.
    std::size_t k = 0;
    while (registers_[k].kind != reg.kind || registers_[k].address != reg.address ||
           registers_[k].bit != reg.bit) {
        ++k;
    }
    return "bit " + std::to_string(reg.bit) + " of " + QuotedCell(reg.name) + " is that of " +
           QuotedCell(registers_[k].name) + " on line " + std::to_string(lines_[k]);
}

void MapChecker::MakeAddressTables(std::size_t kind)
{
    inOrder_[kind].inOrder = false;
    tables_[kind] = std::make_unique<AddressTables>();
    for (std::size_t k = 0; k < registers_.size(); ++k) {
        if (KindIndex(registers_[k].kind) == kind) {
            PlaceInTables(registers_[k], static_cast<std::uint32_t>(k + 1));
        }
    }
}

bool MapChecker::AddressAfterLast(const Register& reg) const
{
    const KindInOrder& order = inOrder_[KindIndex(reg.kind)];
    return order.inOrder && static_cast<std::uint32_t>(reg.address) >= order.end;
}

bool MapChecker::AddressClash(const Register& reg, std::string& why)
{
    // Reached only for a register that does not start after the last of its
    // kind (whose address the field checks found in range).
    const std::size_t kind = KindIndex(reg.kind);
    const auto first = static_cast<std::size_t>(reg.address);
    if (KindInOrder& order = inOrder_[kind]; order.inOrder) {
        // Only bit rows share the word of a bit row just before them.
        if (reg.IsBit() && static_cast<long>(first) == order.bitWord) {
            if ((order.bits & (1u << reg.bit)) == 0) {
                return false;
            }
            why = BitClash(reg);
            return true;
        }
        MakeAddressTables(kind);
    }
    return TableClash(reg, why);
}

bool MapChecker::TableClash(const Register& reg, std::string& why) const
{
    const std::size_t kind = KindIndex(reg.kind);
    const auto first = static_cast<std::size_t>(reg.address);
    const auto& owner = tables_[kind]->owner;
    if (reg.IsBit()) {
        const std::uint32_t holder = owner.Get(first);
        if (holder == 0) {
            return false;
        }
        if (registers_[holder - 1].bit == Register::kWholeRegister) {
            why = Overlap(reg, holder);
            return true;
        }
        if ((tables_[kind]->bitsTaken.Get(first) & (1u << reg.bit)) != 0) {
            why = BitClash(reg);
            return true;
        }
        return false;
    }
    for (std::size_t a = first; a < first + static_cast<std::size_t>(reg.Words()); ++a) {
        if (const std::uint32_t holder = owner.Get(a); holder != 0) {
            why = Overlap(reg, holder);
            return true;
        }
    }
    return false;
}

[[gnu::always_inline]] inline void MapChecker::Place(const Register& reg, std::uint32_t index)
{
    const std::size_t kind = KindIndex(reg.kind);
    const auto first = static_cast<std::size_t>(reg.address);
    KindInOrder& order = inOrder_[kind];
    if (!order.inOrder) {
        PlaceInTables(reg, index);
    } else if (!reg.IsBit()) {
        order.end = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(reg.Words());
        order.bitWord = -1;
    } else if (static_cast<long>(first) == order.bitWord) {
        order.bits = static_cast<std::uint16_t>(order.bits | (1u << reg.bit));
    } else {
        order.end = static_cast<std::uint32_t>(first) + 1;
        order.bitWord = static_cast<long>(first);
        order.bits = static_cast<std::uint16_t>(1u << reg.bit);
    }
}

void MapChecker::PlaceInTables(const Register& reg, std::uint32_t index)
{
    const std::size_t kind = KindIndex(reg.kind);
    const auto first = static_cast<std::size_t>(reg.address);
    auto& owner = tables_[kind]->owner;
    if (reg.IsBit()) {
        auto& bits = tables_[kind]->bitsTaken;
        bits.Set(first, static_cast<std::uint16_t>(bits.Get(first) | (1u << reg.bit)));
        if (owner.Get(first) == 0) {
            owner.Set(first, index);
        }
        return;
    }
    for (std::size_t a = first; a < first + static_cast<std::size_t>(reg.Words()); ++a) {
        owner.Set(a, index);
    }
}

std::optional<MapProblem> MapChecker::Add(const Register& reg, int line,
                                          const WrittenNumbers* written)
{
    // Names and addresses in order, as in most maps, clash with nothing:
    // the clash checks are called only otherwise.
    if (std::string why; FaultOf(reg, written, kEveryFieldRead, why) ||
                         (!NameAfterLast(reg) && NameClash(reg, why)) ||
                         (!AddressAfterLast(reg) && AddressClash(reg, why))) {
        return MapProblem{line, std::move(why)};
    }
    const std::size_t index = registers_.size();
    registers_.push_back(reg);
    lines_.push_back(line);
    if (!reg.ScaleRegister().empty() || !reg.LoopbackOf().empty()) {
        links_.push_back({index, reg.ScaleRegister(), reg.LoopbackOf()});
    }
    if (!namesInOrder_) {
        Remember(index, NameHash(reg.name));
    }
    Place(reg, static_cast<std::uint32_t>(index + 1));
    return std::nullopt;
}

MapProblem MapChecker::Unreadable(const Register& partial, int line, const WrittenNumbers* written,
                                  RegisterField unread, std::string why) const
{
    if (std::string fault; FaultOf(partial, written, static_cast<int>(unread), fault)) {
        return {line, std::move(fault)};
    }
    return {line, std::move(why)};
}

std::optional<std::string> MapChecker::ScaleRegisterFault(std::size_t scaled,
                                                          std::string_view sourceName) const
{
    const std::string what =
        QuotedCell(registers_[scaled].name) + " is scaled by " + QuotedCell(sourceName);
    const long found = Find(sourceName);
    if (found < 0) {
        return what + ", which is not in the map";
    }
    const Register& source = registers_[static_cast<std::size_t>(found)];
    if (source.access == Access::Write) {
        return what + ", which cannot be read";
    }
    if (source.kind != RegisterKind::Holding && source.kind != RegisterKind::Input) {
        return what + ", which is not a holding or input register";
    }
    if (source.IsBit()) {
        return what + ", which is a bit, not a whole register";
    }
    if (!IsWholeType(source.type) || source.count != 1) {
        return what + ", which is not one whole number (" + std::string(DataTypeName(source.type)) +
               ")";
    }
    if (!source.ScaleRegister().empty()) {
        return what + ", which is itself scaled by a register";
    }
    return std::nullopt;
}

std::optional<MapProblem> MapChecker::Finish() const
{
    if (registers_.empty()) {
        return MapProblem{0, "no registers"};
    }
    for (const Link& link : links_) {
        const Register& reg = registers_[link.index];
        const int line = lines_[link.index];
        if (!link.scaleRegister.empty()) {
            if (auto fault = ScaleRegisterFault(link.index, link.scaleRegister)) {
                return MapProblem{line, std::move(*fault)};
            }
        }
        if (link.loopbackOf.empty()) {
            continue;
        }
        const std::string what =
            QuotedCell(reg.name) + " reads back " + QuotedCell(link.loopbackOf);
        const long found = Find(link.loopbackOf);
        if (found < 0) {
            return MapProblem{line, what + ", which is not in the map"};
        }
        const Register& source = registers_[static_cast<std::size_t>(found)];
        if (source.access != Access::ReadWrite) {
            return MapProblem{line, what + ", which keeps no value (not read-write)"};
        }
        if (source.count != reg.count) {
            return MapProblem{line, what + ", which holds " + std::to_string(source.count) +
                                        " values, not " + std::to_string(reg.count)};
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
