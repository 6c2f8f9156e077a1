#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace corvane_sim {

// Numbers in text from callers, files, the command line and the environment,
// read alike wherever they come from and whatever the locale.

constexpr bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The signs a whole number may be written with.
enum class Signs {
    None,        // digits alone
    Minus,       // an optional '-'
    PlusOrMinus  // an optional '+' or '-'
};

// The whole number `text` is, written as decimal digits after at most the
// sign `signs` allows: no spaces, base prefix, fraction or exponent, so
// "3e3", " 7", "0x10" and "5ms" are not numbers. Leading zeros are allowed.
// Nothing when the value does not fit T.
template <typename T>
std::optional<T> ParseWhole(std::string_view text, Signs signs = Signs::None)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (text.empty()) {
        return std::nullopt;
    }
    if (const char sign = text.front(); sign == '+' || sign == '-') {
        const bool allowed = sign == '-' ? signs != Signs::None : signs == Signs::PlusOrMinus;
        if (!allowed || text.size() < 2 || !IsDecimalDigit(text[1])) {
            return std::nullopt;
        }
        if (sign == '+') {
            text.remove_prefix(1);  // from_chars takes a '-' but never a '+'
        }
    } else if (!IsDecimalDigit(sign)) {
        return std::nullopt;
    }
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The same, within [min, max].
template <typename T>
std::optional<T> ParseWholeIn(std::string_view text, T min, T max, Signs signs = Signs::None)
{
    const auto value = ParseWhole<T>(text, signs);
    if (!value || *value < min || *value > max) {
        return std::nullopt;
    }
    return value;
}

// The finite number `text` is, as the C locale writes one: an optional '-',
// digits with an optional fraction and exponent ("-1.5", ".5", "2.5e-3").
// No '+', spaces, hex, "inf" or "nan"; nothing beyond a double's range.
std::optional<double> ParseDecimal(std::string_view text);

// A whole number from 0 in decimal digits, or in hexadecimal after "0x" or
// "0X" as data sheets print addresses ("0x2001"): no sign either way.
std::optional<int> ParseWholeOrHex(std::string_view text);

}  // namespace corvane_sim
