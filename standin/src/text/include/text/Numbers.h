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

namespace detail {

template <typename T>
std::optional<T> ParseWholeInFull(std::string_view text, Signs signs)
{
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

}  // namespace detail

// The whole number `text` is, written as decimal digits after at most the
// sign `signs` allows: no spaces, base prefix, fraction or exponent, so
// "3e3", " 7", "0x10" and "5ms" are not numbers. Leading zeros are allowed.
// Nothing when the value does not fit T. Made part of its caller, for a
// loop that reads one for each of many rows; elsewhere, ParseWhole below.
template <typename T>
[[gnu::always_inline]] inline std::optional<T> ParseWholeInline(std::string_view text,
                                                                Signs signs = Signs::None)
{
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    // Short ones, most of those read, here where they are asked for: nine
    // digits fit any type of 32 bits or more.
    if constexpr (std::numeric_limits<T>::digits10 >= 9) {
        if (!text.empty() && text.size() <= 9) {
            T value = 0;
            std::size_t i = 0;
            for (; i < text.size() && IsDecimalDigit(text[i]); ++i) {
                value = static_cast<T>(value * 10 + (text[i] - '0'));
            }
            if (i == text.size()) {
                return value;
            }
        }
    }
    return detail::ParseWholeInFull<T>(text, signs);
}

// The same, left to the compiler to call or inline.
template <typename T>
std::optional<T> ParseWhole(std::string_view text, Signs signs = Signs::None)
{
    return ParseWholeInline<T>(text, signs);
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

namespace detail {
std::optional<double> ParseDecimalInFull(std::string_view text);
}  // namespace detail

// The finite number `text` is, as the C locale writes one: an optional '-',
// digits with an optional fraction and exponent ("-1.5", ".5", "2.5e-3").
// No '+', spaces, hex, "inf" or "nan"; nothing beyond a double's range.
inline std::optional<double> ParseDecimal(std::string_view text)
{
    // Short whole numbers, most of a map's, are read here, where the caller
    // is; anything else in full.
    const std::size_t size = text.size();
    if (size != 0 && size <= 9) {
        const bool negative = text[0] == '-';
        std::size_t i = negative ? 1 : 0;
        if (i < size) {
            std::uint32_t whole = 0;
            for (; i < size && IsDecimalDigit(text[i]); ++i) {
                whole = whole * 10 + static_cast<std::uint32_t>(text[i] - '0');
            }
            if (i == size) {
                const auto value = static_cast<double>(whole);
                return negative ? -value : value;
            }
        }
    }
    return detail::ParseDecimalInFull(text);
}

}  // namespace corvane_sim
