#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// Codes to force per exported function, so callers' tests can reach their
// error paths: "FUNCTION=CODE[,FUNCTION=CODE...]". The stand-in reads it from
// CVM_SIM_FAULTS; the front end's fake library takes the same text.
using FaultPlan = std::map<std::string, int, std::less<>>;

// The functions the library exports: the names a plan may give.
inline constexpr std::array<std::string_view, 12> kExportedFunctions{
    "CVM_OpenS",         "CVM_Close",        "CVM_CloseAll",   "CVM_eWriteName",
    "CVM_eReadName",     "CVM_eReadAddress", "CVM_eAddresses", "CVM_GetHandleInfo",
    "CVM_ErrorToString", "CVM_NumberToIP",   "CVM_IPToNumber", "CVM_WriteLibraryConfigS",
};

// The plan, or nothing when the text is malformed: an entry that is not
// FUNCTION=CODE, with FUNCTION one of kExportedFunctions and CODE a decimal
// integer (optionally signed) that fits an int. Spaces around either and
// empty entries are allowed. A later entry for the same function wins.
std::optional<FaultPlan> ParseFaultPlan(std::string_view text);

}  // namespace corvane_sim
