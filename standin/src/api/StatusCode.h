#pragma once

#include "status/Status.h"

namespace corvane_sim {

// The code the exported functions return for a status. Both come from
// corvane_sim/ErrorCodeList.def, so a status's number is its code.
constexpr int CodeOf(Status status)
{
    return static_cast<int>(status);
}

}  // namespace corvane_sim
