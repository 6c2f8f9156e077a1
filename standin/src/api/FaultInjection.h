#pragma once

#include <optional>
#include <string_view>

namespace corvane_sim {

// The code CVM_SIM_FAULTS forces for this function, from the environment as
// it was at the first call of any function in this process. A malformed setting forces
// CVM_INVALID_FAULT_SETTING on every function: a typo must not quietly let
// a test meant to drive a failure run the success path.
std::optional<int> ForcedCode(std::string_view function);

}  // namespace corvane_sim
