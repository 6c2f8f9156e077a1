#include "FaultInjection.h"

#include "TextParse.h"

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

const FaultPlan& environmentPlan() {
    // Initialised once, thread-safely, at first use.
    static const FaultPlan plan = [] {
        const char* text = std::getenv(kFaultVariable);
        return text == nullptr ? FaultPlan{} : parseFaultPlan(text);
    }();
    return plan;
}

}  // namespace

FaultPlan parseFaultPlan(std::string_view text) {
    FaultPlan plan;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);

        const auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view function = trim(entry.substr(0, equals));
        const auto code = parseInt(trim(entry.substr(equals + 1)));
        if (function.empty() || !code) {
            continue;
        }
        plan[std::string(function)] = *code;
    }
    return plan;
}

std::optional<int> forcedCode(std::string_view function) {
    const FaultPlan& plan = environmentPlan();
    auto it = plan.find(function);
    if (it == plan.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace corvane_sim
