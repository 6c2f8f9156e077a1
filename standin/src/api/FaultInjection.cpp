#include "FaultInjection.h"

#include "Settings.h"
#include "corvane_sim/ErrorCodes.h"

namespace corvane_sim {

std::optional<int> ForcedCode(std::string_view function)
{
    const std::optional<FaultPlan>& plan = ProcessSettings().faults;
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
