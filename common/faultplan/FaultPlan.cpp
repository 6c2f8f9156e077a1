#include "faultplan/FaultPlan.h"

#include "numbers/Numbers.h"
#include "numbers/Trim.h"

#include <algorithm>

namespace corvane_sim {

namespace {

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
        const auto code = ParseWhole<int>(Trim(entry.substr(equals + 1)), Signs::PlusOrMinus);
        if (!IsExported(function) || !code) {
            return std::nullopt;
        }
        plan[std::string(function)] = *code;
    }
    return plan;
}

}  // namespace corvane_sim
