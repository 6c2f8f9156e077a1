/*
 * Parses forced error codes from an environment variable and tells, per exported function, which
 * code to force. The text is parsed once and the result kept for the process, so later changes to
 * the variable have no effect. An unset variable gives an empty plan, which forces nothing; text
 * that does not parse gives no plan at all, and forcedCode keeps the two apart.
 */
#include "FaultInjection.h"

#include "TextParse.h"
#include "corvane_sim/ErrorCodes.h"

#include <algorithm>
#include <cstdlib>

namespace corvane_sim {

namespace {

std::string_view trim(std::string_view s) {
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
std::optional<int> parseCode(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        return parseNonNegativeInt(text.substr(1));
    }
    return parseInt(text);
}

bool isExported(std::string_view function) {
    return std::find(kExportedFunctions.begin(), kExportedFunctions.end(), function) !=
           kExportedFunctions.end();
}

const std::optional<FaultPlan>& environmentPlan() {
    // Initialised once, thread-safely, at first use.
    static const std::optional<FaultPlan> plan = [] {
        const char* text = std::getenv(kFaultVariable);
        return text == nullptr ? FaultPlan{} : parseFaultPlan(text);
    }();
    return plan;
}

}  // namespace

// One bad entry discards the whole plan, while empty entries are skipped. For an exported F,
// "F=5,,F=7" ends with F at 7, since a later entry overwrites an earlier one.
std::optional<FaultPlan> parseFaultPlan(std::string_view text) {
    FaultPlan plan;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = trim(text.substr(0, comma));
        // The last entry has no comma and must end the loop explicitly: npos + 1 wraps to 0, so
        // substr would return the same text forever.
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }

        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view function = trim(entry.substr(0, equals));
        const auto code = parseCode(trim(entry.substr(equals + 1)));
        if (!isExported(function) || !code) {
            return std::nullopt;
        }
        plan[std::string(function)] = *code;
    }
    return plan;
}

std::optional<int> forcedCode(std::string_view function) {
    const std::optional<FaultPlan>& plan = environmentPlan();
    // Without a plan every function asked about gets this code, not just those the text names.
    if (!plan) {
        return CVM_INVALID_FAULT_SETTING;
    }
    auto it = plan->find(function);
    if (it == plan->end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace corvane_sim
