#ifndef CORVANE_SIM_FAULT_INJECTION_H
#define CORVANE_SIM_FAULT_INJECTION_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// Codes to force per exported function, so callers' tests can reach their
// error paths. Set by CVM_SIM_FAULTS="FUNCTION=CODE[,FUNCTION=CODE...]".
using FaultPlan = std::map<std::string, int, std::less<>>;

inline constexpr const char* kFaultVariable = "CVM_SIM_FAULTS";

// Entries that are not NAME=INTEGER are skipped: a typo in a test's
// environment must not take the library down. Later entries win.
FaultPlan parseFaultPlan(std::string_view text);

// The code forced for this function, from the environment as it was at the
// first call of any function in this process.
std::optional<int> forcedCode(std::string_view function);

}  // namespace corvane_sim

#endif
