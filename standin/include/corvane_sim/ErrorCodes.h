// Return codes of the stand-in CorvaneM library, with the names
// CVM_ErrorToString gives them. Callers' tests use these to force and check
// outcomes without spelling out numbers.
#pragma once

#ifndef __cplusplus
#error "corvane_sim/ErrorCodes.h is a C++ header"
#endif

#include "CorvaneM.h"

namespace corvane_sim {

// The interface header names success already; sharing its entity keeps
// `using namespace corvane_sim` from making CVM_NOERROR ambiguous.
using ::CVM_NOERROR;

#define CVM_SIM_ERROR_CODE(constant, number, status, meaning) \
    inline constexpr int constant = number;
#include "ErrorCodeList.def"
#undef CVM_SIM_ERROR_CODE

struct ErrorCodeName {
    int code;
    const char* name;
};

inline constexpr ErrorCodeName kErrorCodeNames[] = {
    {CVM_NOERROR, "CVM_NOERROR"},
#define CVM_SIM_ERROR_CODE(constant, number, status, meaning) {constant, #constant},
#include "ErrorCodeList.def"
#undef CVM_SIM_ERROR_CODE
};

}  // namespace corvane_sim
