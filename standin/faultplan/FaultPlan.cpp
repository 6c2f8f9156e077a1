#include "FaultPlan.h"

#include <algorithm>
#include <charconv>

namespace corvane_sim {

namespace {

std::string_view Trim(std::string_view s)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// A decimal integer that fits an int, with an optional '+' or '-'.
std::optional<int> ParseCode(std::string_view text)
{
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) {
        text.remove_prefix(1);
    }
    // from_chars takes a '-' but never a '+' or a space: after a '+', only digits.
    if (text.empty() || (plus && !(text.front() >= '0' && text.front() <= '9'))) {
        return std::nullopt;
    }
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

bool IsExported(std::string_view function)
{
    return std::find(kExportedFunctions.begin(), kExportedFunctions.end(), function) !=
           kExportedFunctions.end();
}

}  // namespace

std::optional<FaultPlan> ParseFaultPlan(std::string_view text)
{
    FaultPlan plan;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = Trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }

        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view function = Trim(entry.substr(0, equals));
        const auto code = ParseCode(Trim(entry.substr(equals + 1)));
        if (!IsExported(function) || !code) {
            return std::nullopt;
        }
        plan[std::string(function)] = *code;
    }
    return plan;
}

}  // namespace corvane_sim
