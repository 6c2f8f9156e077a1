#include "registers/MapCheck.h"

#include "text/PrintableText.h"
#include "text/WholeNumbers.h"

#include <array>
#include <charconv>

namespace corvane_sim {

namespace {

// A name longer than this does not fit the interface's name buffers.
constexpr std::size_t kMaxNameLength = 255;
// Values of a BYTE register in one read: 125 words, the most a Modbus read
// returns.
constexpr int kMaxByteCount = 250;
constexpr int kLastAddress = 65535;

// How a reason shows a number: as the map file has it, or printed.
std::string Shown(const WrittenNumbers* written, std::string_view WrittenNumbers::*cell,
                  double value)
{
    if (written != nullptr) {
        return std::string(written->*cell);
    }
    std::array<char, 32> text{};
    const auto printed = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), printed.ptr);
}

std::string Shown(const WrittenNumbers* written, std::string_view WrittenNumbers::*cell, int value)
{
    return written != nullptr ? std::string(written->*cell) : std::to_string(value);
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

using Fault = std::optional<std::string>;

// Names reach the tools as one command-line word: nothing a shell splits or
// quotes, and no leading '-', which would read as an option.
Fault NameFault(const Register& reg, const WrittenNumbers*)
{
    const std::string_view name = reg.name;
    if (name.empty()) {
        return "empty name";
    }
    if (name.size() > kMaxNameLength) {
        return "name longer than " + std::to_string(kMaxNameLength) + " characters";
    }
    if (name.front() == '-') {
        return "name " + QuotedCell(name) + " starts with '-'";
    }
    for (const char c : name) {
        if (!IsNameChar(c)) {
            return "name " + QuotedCell(name) +
                   " has a character other than letters, digits, '_', '.' and '-'";
        }
    }
    return std::nullopt;
}

Fault CountFault(const Register& reg, const WrittenNumbers* written)
{
    if (reg.count < 1 || reg.count > kMaxByteCount) {
        return "count " + QuotedCell(Shown(written, &WrittenNumbers::count, reg.count)) +
               " is not a whole number from 1 to " + std::to_string(kMaxByteCount);
    }
    if (reg.count != 1 && reg.type != DataType::Byte) {
        return "count applies to BYTE registers only";
    }
    return std::nullopt;
}

Fault AddressFault(const Register& reg, const WrittenNumbers* written)
{
    if (reg.address < 0 || reg.address > kLastAddress) {
        return "address " + QuotedCell(Shown(written, &WrittenNumbers::address, reg.address)) +
               " is not a whole number from 0 to " + std::to_string(kLastAddress);
    }
    if (reg.address + reg.Words() - 1 > kLastAddress) {
        return "address " + std::to_string(reg.address) + " leaves no room for its " +
               std::to_string(reg.Words()) + " words below " + std::to_string(kLastAddress + 1);
    }
    return std::nullopt;
}

Fault WordOrderFault(const Register& reg, const WrittenNumbers*)
{
    if (reg.byteOrder == ByteOrder::CDAB && ValueBytes(reg.type) != 4) {
        return "word_order low-first applies to 32-bit types only";
    }
    return std::nullopt;
}

// A bound or default the type cannot hold.
Fault ValueFault(std::string_view column, DataType type, double value,
                 const WrittenNumbers* written, std::string_view WrittenNumbers::*cell)
{
    const auto what = [&] {
        return std::string(column) + " " + QuotedCell(Shown(written, cell, value));
    };
    const ValueRange range = TypeRange(type);
    if (!(value >= range.min && value <= range.max)) {
        return what() + " is beyond the range of " + std::string(DataTypeName(type));
    }
    if (type != DataType::Float32 && !IsWhole(value)) {
        return what() + " is not a whole number, as " + std::string(DataTypeName(type)) +
               " values are";
    }
    return std::nullopt;
}

Fault MaxFault(const Register& reg, const WrittenNumbers* written)
{
    return ValueFault("max", reg.type, reg.max, written, &WrittenNumbers::max);
}

Fault MinFault(const Register& reg, const WrittenNumbers* written)
{
    if (auto fault = ValueFault("min", reg.type, reg.min, written, &WrittenNumbers::min)) {
        return fault;
    }
    if (reg.min > reg.max) {
        return "min " + Shown(written, &WrittenNumbers::min, reg.min) + " is above max " +
               Shown(written, &WrittenNumbers::max, reg.max);
    }
    return std::nullopt;
}

Fault DefaultFault(const Register& reg, const WrittenNumbers* written)
{
    if (auto fault = ValueFault("default", reg.type, reg.defaultValue, written,
                                &WrittenNumbers::defaultValue)) {
        return fault;
    }
    if (reg.defaultValue < reg.min || reg.defaultValue > reg.max) {
        return "default " + Shown(written, &WrittenNumbers::defaultValue, reg.defaultValue) +
               " is outside min-max";
    }
    return std::nullopt;
}

Fault UnitFault(const Register& reg, const WrittenNumbers*)
{
    for (const char c : reg.unit) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "unit has a control character";
        }
    }
    return std::nullopt;
}

// What a simulated device does beyond keeping values, where it can.
Fault BehaviourFault(const Register& reg)
{
    if (!reg.loopbackOf.empty() && reg.access != Access::Read) {
        return QuotedCell(reg.name) + " reads back " + QuotedCell(reg.loopbackOf) +
               " but is not read-only";
    }
    if (reg.resetsDevice && !reg.Writable()) {
        return QuotedCell(reg.name) + " resets the device but cannot be written";
    }
    return std::nullopt;
}

struct FieldCheck {
    RegisterField field;
    Fault (*check)(const Register&, const WrittenNumbers*);
};

// In field order; type and access hold no value that could be wrong.
constexpr FieldCheck kFieldChecks[] = {
    {RegisterField::Name, NameFault},       {RegisterField::Count, CountFault},
    {RegisterField::Address, AddressFault}, {RegisterField::WordOrder, WordOrderFault},
    {RegisterField::Max, MaxFault},         {RegisterField::Min, MinFault},
    {RegisterField::Default, DefaultFault}, {RegisterField::Unit, UnitFault},
};

// The first fault of the register alone, up to its unread field if any.
Fault FaultOf(const Register& reg, const WrittenNumbers* written,
              std::optional<RegisterField> unread)
{
    for (const auto& [field, check] : kFieldChecks) {
        if (unread && field >= *unread) {
            return std::nullopt;
        }
        if (auto fault = check(reg, written)) {
            return fault;
        }
    }
    return BehaviourFault(reg);
}

}  // namespace

std::string QuotedCell(std::string_view text)
{
    return "'" + Printable(text) + "'";
}

std::optional<std::string> MapChecker::Clash(const Register& reg) const
{
    if (const auto twin = byName_.find(reg.name); twin != byName_.end()) {
        return "name " + QuotedCell(reg.name) + " is already on line " +
               std::to_string(twin->second.line);
    }
    // The neighbours by address: a clash is found in O(log n), so the first
    // bad line is the one named.
    const Placed* clash = nullptr;
    const auto after = byAddress_.lower_bound(reg.address);
    if (after != byAddress_.end() && after->first < reg.address + reg.Words()) {
        clash = &after->second;
    } else if (after != byAddress_.begin()) {
        const auto before = std::prev(after);
        if (before->first + before->second.words > reg.address) {
            clash = &before->second;
        }
    }
    if (clash != nullptr) {
        return "addresses of " + QuotedCell(reg.name) + " overlap " + QuotedCell(clash->name) +
               " on line " + std::to_string(clash->line);
    }
    return std::nullopt;
}

std::optional<MapProblem> MapChecker::Add(const Register& reg, int line,
                                          const WrittenNumbers* written)
{
    if (auto fault = FaultOf(reg, written, std::nullopt)) {
        return MapProblem{line, std::move(*fault)};
    }
    if (auto clash = Clash(reg)) {
        return MapProblem{line, std::move(*clash)};
    }
    byName_.emplace(reg.name, Known{line, reg.Stored(), reg.count});
    byAddress_.emplace(reg.address, Placed{line, reg.Words(), reg.name});
    if (!reg.loopbackOf.empty()) {
        loopbacks_.push_back({line, reg.name, reg.loopbackOf, reg.count});
    }
    return std::nullopt;
}

MapProblem MapChecker::Unreadable(const Register& partial, int line, const WrittenNumbers* written,
                                  RegisterField unread, std::string why) const
{
    if (auto fault = FaultOf(partial, written, unread)) {
        return {line, std::move(*fault)};
    }
    return {line, std::move(why)};
}

std::optional<MapProblem> MapChecker::Finish() const
{
    if (byName_.empty()) {
        return MapProblem{0, "no registers"};
    }
    for (const auto& loopback : loopbacks_) {
        const std::string what =
            QuotedCell(loopback.name) + " reads back " + QuotedCell(loopback.source);
        const auto source = byName_.find(loopback.source);
        if (source == byName_.end()) {
            return MapProblem{loopback.line, what + ", which is not in the map"};
        }
        if (!source->second.stored) {
            return MapProblem{loopback.line, what + ", which keeps no value (not read-write)"};
        }
        if (source->second.count != loopback.count) {
            return MapProblem{loopback.line, what + ", which holds " +
                                                 std::to_string(source->second.count) +
                                                 " values, not " + std::to_string(loopback.count)};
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
