#include "FaultInjection.h"

#include "corvane_sim/ErrorCodes.h"

#include <cstdlib>

namespace corvane_sim {

namespace {

const std::optional<FaultPlan>& EnvironmentPlan()
{
    // Initialised once, thread-safely, at first use.
    static const std::optional<FaultPlan> plan = [] {
        const char* text = std::getenv(kFaultVariable);
        return text == nullptr ? FaultPlan{} : ParseFaultPlan(text);
    }();
    return plan;
}

}  // namespace

std::optional<int> ForcedCode(std::string_view function)
{
    const std::optional<FaultPlan>& plan = EnvironmentPlan();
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
