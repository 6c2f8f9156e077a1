#include "store/StateFile.h"

#include "numbers/Numbers.h"
#include "text/Checksum.h"

#include "registers/DataType.h"
#include "registers/Scaling.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

namespace corvane_sim {

namespace {

constexpr std::string_view kChecksumKey = "checksum ";
constexpr std::string_view kDeviceKey = "device ";

// Shortest text that reads back to the same value, in any locale.
void AppendRaw(std::string& text, const RawValue& value)
{
    char buffer[kLongestRawText];
    text.append(buffer, PrintRaw(buffer, value));
}

void AppendInt(std::string& text, int value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

void AppendHeader(std::string& text, int serialNumber)
{
    text.append(kStateMagic);
    text += ' ';
    AppendInt(text, kStateVersion);
    text += '\n';
    text.append(kDeviceKey);
    AppendInt(text, serialNumber);
    text += '\n';
}

// Splits `text` at its first space: the part before it, and in `rest` the
// part after it. False when there is no space (`rest` is then left alone).
bool SplitAtSpace(std::string_view text, std::string_view& first, std::string_view& rest)
{
    const auto space = text.find(' ');
    first = text.substr(0, space);
    if (space == std::string_view::npos) {
        return false;
    }
    rest = text.substr(space + 1);
    return true;
}

// The raw value as the register holds it, if a write could have given it
// that value: within its raw range (the type's, for a register scaled by
// another's power of ten, which the file does not fix, or for one that rows
// view, whose bits they set). An integer's -0, which older files may hold,
// reads as 0.
std::optional<RawValue> Holdable(const Register& reg, bool viewed, const RawValue& value)
{
    if (!std::isfinite(value.Number())) {
        return std::nullopt;
    }
    const ValueRange raw = viewed ? TypeRange(reg.type) : RawRange(reg);
    const Coerced c = Coerce(reg.type, raw.min, raw.max, value);
    if (c.clipped || c.value != value) {
        return std::nullopt;
    }
    return c.value;
}

}  // namespace

std::uint64_t StateChecksum(std::string_view text)
{
    return Fnv1a64(text);
}

std::string WithChecksum(std::string body)
{
    const std::uint64_t sum = StateChecksum(body);
    body.append(kChecksumKey);
    AppendHex16(body, sum);
    body += '\n';
    return body;
}

namespace {

void AppendRegister(std::string& text, const Register& reg, const RawValue* values,
                    std::size_t count)
{
    text += reg.name;
    for (std::size_t i = 0; i < count; ++i) {
        text += ' ';
        AppendRaw(text, values[i]);
    }
    text += '\n';
}

}  // namespace

std::string FormatState(int serialNumber, const RegisterMap& map, const ValueArray& values)
{
    std::string text;
    text.reserve(1024);
    AppendHeader(text, serialNumber);
    for (const auto& reg : map.Registers()) {
        if (map.HasStateLine(reg)) {
            AppendRegister(text, reg, values.data() + map.FirstValue(reg),
                           static_cast<std::size_t>(reg.count));
        }
    }
    return WithChecksum(std::move(text));
}

std::string FormatState(int serialNumber, const RegisterMap& map, const RegisterValues& values)
{
    std::string text;
    text.reserve(1024);
    AppendHeader(text, serialNumber);
    for (const auto& reg : map.Registers()) {
        const auto it = values.find(reg.name);
        if (map.HasStateLine(reg) && it != values.end()) {
            AppendRegister(text, reg, it->second.data(), it->second.size());
        }
    }
    return WithChecksum(std::move(text));
}

namespace {

// The longest text AppendDouble gives for a value of the type. Values
// within the type's own range ("-2147483648"); any double at all
// ("-2.2250738585072014e-308") for the floating types and the 64-bit
// integers, which are written as doubles up to 2^53 and in whole digits past it.
std::size_t LongestValueText(DataType type)
{
    switch (type) {
    case DataType::Bool: return 1;
    case DataType::Byte: return 3;
    case DataType::UInt16: return 5;
    case DataType::Int16: return 6;
    case DataType::UInt32: return 10;
    case DataType::Int32: return 11;
    case DataType::Int64:
    case DataType::UInt64:
    case DataType::Float32:
    case DataType::Float64: break;
    }
    return kLongestRawText;
}

constexpr std::size_t kLongestIntText = 11;

}  // namespace

std::size_t LargestStateText(const RegisterMap& map)
{
    std::size_t bytes = kStateMagic.size() + 1 + kLongestIntText + 1 + kDeviceKey.size() +
                        kLongestIntText + 1 + kChecksumKey.size() + 16 + 1;
    for (const auto& reg : map.Registers()) {
        if (map.HasStateLine(reg)) {
            bytes += reg.name.size() +
                     static_cast<std::size_t>(reg.count) * (1 + LongestValueText(reg.type)) + 1;
        }
    }
    return bytes;
}

namespace {

// The part of `text` its checksum covers, if its last line is that checksum.
std::optional<std::string_view> ChecksummedBody(std::string_view text)
{
    if (text.empty() || text.back() != '\n') {
        return std::nullopt;
    }
    const auto lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view body = text.substr(0, lastStart + 1);
    const std::string_view last = text.substr(lastStart + 1, text.size() - lastStart - 2);
    std::string expected(kChecksumKey);
    AppendHex16(expected, StateChecksum(body));
    if (last != expected) {
        return std::nullopt;
    }
    return body;
}

// The lines after the header, if `body` starts with this format's and
// device's header.
std::optional<std::string_view> AfterHeader(std::string_view body, int serialNumber)
{
    std::string header;
    AppendHeader(header, serialNumber);
    if (body.substr(0, header.size()) != header) {
        return std::nullopt;
    }
    return body.substr(header.size());
}

// The stored register a line names; null for a name the map does not keep
// (a register an older map had). Files are written in map order: the stored
// register after the last one found is looked at before the whole map is
// searched, or a large map's file would take a search per line.
const Register* StoredRegister(const RegisterMap& map, std::string_view name, std::size_t& next)
{
    const auto& registers = map.Registers();
    while (next < registers.size() && !map.HasStateLine(registers[next])) {
        ++next;
    }
    const Register* reg = next < registers.size() && registers[next].name == name
                              ? &registers[next]
                              : map.FindByName(name);
    if (reg == nullptr || !map.HasStateLine(*reg)) {
        return nullptr;
    }
    next = static_cast<std::size_t>(reg - registers.begin()) + 1;
    return reg;
}

// Puts the space-separated values of `words` into `slot`: true when there
// are exactly as many as the register holds, each one it could hold.
bool ReadValues(const RegisterMap& map, const Register& reg, std::optional<std::string_view> words,
                RawValue* slot)
{
    int count = 0;
    for (bool more = words.has_value(); more;) {
        std::string_view word;
        more = SplitAtSpace(*words, word, *words);
        const auto parsed = ParseRaw(word);
        const auto value = parsed ? Holdable(reg, map.HasViews(reg), *parsed) : std::nullopt;
        if (count == reg.count || !value) {
            return false;
        }
        slot[count++] = *value;
    }
    return count == reg.count;
}

}  // namespace

bool ParseState(std::string_view text, int serialNumber, const RegisterMap& map, ValueArray& values,
                std::vector<bool>& found)
{
    const auto body = ChecksummedBody(text);
    const auto lines = body ? AfterHeader(*body, serialNumber) : std::nullopt;
    if (!lines) {
        return false;
    }
    found.assign(map.Registers().size(), false);
    std::size_t next = 0;
    for (std::size_t start = 0; start < lines->size();) {
        const auto end = lines->find('\n', start);
        const std::string_view line = lines->substr(start, end - start);
        start = end + 1;

        std::string_view name;
        std::string_view rest;
        const bool hasValues = SplitAtSpace(line, name, rest);
        if (name.empty()) {
            return false;
        }
        const Register* reg = StoredRegister(map, name, next);
        if (reg == nullptr) {
            continue;
        }
        const auto index = static_cast<std::size_t>(reg - map.Registers().begin());
        if (found[index]) {
            return false;
        }
        found[index] = true;
        const auto words = hasValues ? std::optional<std::string_view>(rest) : std::nullopt;
        if (!ReadValues(map, *reg, words, values.data() + map.FirstValue(*reg))) {
            return false;
        }
    }
    return true;
}

std::optional<RegisterValues> ParseState(std::string_view text, int serialNumber,
                                         const RegisterMap& map)
{
    ValueArray values(map.ValueCount());
    std::vector<bool> found;
    if (!ParseState(text, serialNumber, map, values, found)) {
        return std::nullopt;
    }
    return ByName(map, values, found);
}

}  // namespace corvane_sim
