#include "text/Numbers.h"

#include <cmath>
#include <cstdint>

namespace corvane_sim {

namespace {

// The powers of ten a double holds exactly, as many as 15 digits need.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

namespace detail {

std::optional<double> ParseDecimalInFull(std::string_view text)
{
    // Most numbers in maps are short: digits, perhaps a fraction. With 15
    // digits at most, they make a whole number a double holds exactly, and a
    // division by an exact power of ten rounds once, to the double from_chars
    // would give, at a tenth of its cost.
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (!digits.empty() && digits.size() <= 16 && IsDecimalDigit(digits.front())) {
        std::uint64_t whole = 0;
        std::size_t point = std::string_view::npos;
        bool plain = true;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const char c = digits[i];
            if (IsDecimalDigit(c)) {
                whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            } else if (c == '.' && point == std::string_view::npos) {
                point = i;
            } else {
                plain = false;
            }
        }
        const bool fraction = point != std::string_view::npos;
        const std::size_t fractionDigits = fraction ? digits.size() - point - 1 : 0;
        if (plain && (!fraction || fractionDigits > 0) && digits.size() - fraction <= 15) {
            const double value = static_cast<double>(whole) / kPowersOfTen[fractionDigits];
            return negative ? -value : value;
        }
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace detail

}  // namespace corvane_sim
