#pragma once

#include "FaultPlan.h"

#include <optional>
#include <string_view>

namespace corvane_sim {

// CVM_SIM_FAULTS="FUNCTION=CODE[,FUNCTION=CODE...]" (see FaultPlan.h) forces
// codes on the exported functions.
inline constexpr const char* kFaultVariable = "CVM_SIM_FAULTS";

// The code forced for this function, from the environment as it was at the
// first call of any function in this process. A malformed setting forces
// CVM_INVALID_FAULT_SETTING on every function: a typo must not quietly let
// a test meant to drive a failure run the success path.
std::optional<int> ForcedCode(std::string_view function);

}  // namespace corvane_sim
