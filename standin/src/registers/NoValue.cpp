#include "registers/NoValue.h"

#include "numbers/Numbers.h"
#include "registers/WireFormat.h"

#include <charconv>
#include <cmath>

namespace corvane_sim {

namespace {

bool IsFloat(DataType type)
{
    return type == DataType::Float32 || type == DataType::Float64;
}

bool IsNaNWord(std::string_view word)
{
    return word == "NaN" || word == "nan" || word == "NAN";
}

std::string Quoted(std::string_view word)
{
    return "'" + std::string(word) + "'";
}

// Hex digits after 0x, as many as 64 bits hold.
std::optional<std::uint64_t> HexBits(std::string_view word)
{
    if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data() + 2, end, bits, 16);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return bits;
}

}  // namespace

std::variant<NoValueMarks, std::string> ParseNoValueMarks(DataType type, std::string_view text)
{
    NoValueMarks marks;
    if (text.empty() || text == "none") {
        return marks;
    }
    if (type == DataType::Bool || type == DataType::Byte) {
        return "no_value applies to numeric types only, not " + std::string(DataTypeName(type));
    }
    const int width = 8 * ValueBytes(type);
    const ValueRange range = TypeRange(type);
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        if (IsNaNWord(word)) {
            if (!IsFloat(type)) {
                return "no_value 'NaN' applies to FLOAT32 and FLOAT64 only";
            }
            marks.nan = true;
        } else if (const auto bits = HexBits(word)) {
            if (width < 64 && (*bits >> width) != 0) {
                return "no_value " + Quoted(word) + " has more than the " + std::to_string(width) +
                       " bits of " + std::string(DataTypeName(type));
            }
            marks.bits.push_back(*bits);
        } else if (const auto number = ParseDecimal(word)) {
            if (IsFloat(type)) {
                marks.numbers.push_back(HeldAs(type, *number));
                continue;
            }
            // Whole numbers past 2^53 in digits, as the 64-bit types hold them.
            const auto raw = ParseRaw(word);
            if (!raw || !(raw->CompareTo(range.min) >= 0 && raw->CompareTo(range.max) <= 0) ||
                std::trunc(*number) != *number) {
                return "no_value " + Quoted(word) + " is no " + std::string(DataTypeName(type)) +
                       " value";
            }
            marks.bits.push_back(RawBits(type, *raw));
        } else {
            return "no_value " + Quoted(word) +
                   " is not a number, a hex number after 0x, NaN or none";
        }
    }
    return marks;
}

NoValueMarks SunSpecMarks(DataType type)
{
    NoValueMarks marks;
    switch (type) {
    case DataType::Int16: marks.bits = {0x8000}; break;
    case DataType::UInt16: marks.bits = {0xFFFF}; break;
    case DataType::Int32: marks.bits = {0x80000000}; break;
    case DataType::UInt32: marks.bits = {0xFFFFFFFF}; break;
    case DataType::Int64: marks.bits = {0x8000000000000000}; break;
    case DataType::UInt64: marks.bits = {0xFFFFFFFFFFFFFFFF}; break;
    case DataType::Float32:
    case DataType::Float64: marks.nan = true; break;
    case DataType::Bool:
    case DataType::Byte: break;
    }
    return marks;
}

NoValueMarks NoValueMarksOf(const Register& reg)
{
    if (reg.NoValue().empty()) {
        return reg.InSunSpecModel() ? SunSpecMarks(reg.type) : NoValueMarks{};
    }
    auto parsed = ParseNoValueMarks(reg.type, reg.NoValue());
    auto* marks = std::get_if<NoValueMarks>(&parsed);
    return marks != nullptr ? std::move(*marks) : NoValueMarks{};
}

bool IsNoValue(const Register& reg, const RawValue& raw)
{
    if (reg.NoValue().empty() && !reg.InSunSpecModel()) {
        return false;  // most rows: nothing to look up
    }
    const NoValueMarks marks = NoValueMarksOf(reg);
    if (std::isnan(raw.Number())) {
        return marks.nan;
    }
    for (const double number : marks.numbers) {
        if (raw.Number() == number) {
            return true;
        }
    }
    if (marks.bits.empty()) {
        return false;
    }
    const std::uint64_t bits = RawBits(reg.type, raw);
    for (const std::uint64_t mark : marks.bits) {
        if (bits == mark) {
            return true;
        }
    }
    return false;
}

}  // namespace corvane_sim
