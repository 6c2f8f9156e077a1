#include "text/Numbers.h"

#include <cmath>
#include <cstdint>

namespace corvane_sim {

std::optional<double> ParseDecimal(std::string_view text)
{
    // Most numbers in maps are short whole ones: below 2^53 their double is
    // exact, the one from_chars would give, at a tenth of its cost.
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (!digits.empty() && digits.size() <= 15) {
        std::uint64_t whole = 0;
        bool allDigits = true;
        for (const char c : digits) {
            allDigits = allDigits && IsDecimalDigit(c);
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (allDigits) {
            const auto value = static_cast<double>(whole);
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

}  // namespace corvane_sim
