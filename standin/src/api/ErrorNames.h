#pragma once

#include "status/Status.h"

#include <string>

namespace corvane_sim {

// Name of a return code; codes the library never returns get
// "CVM_UNKNOWN_ERROR_CODE_<code>" so every value still prints as something.
std::string ErrorName(int code);
// A status as error lines show it: its code's name and number,
// "CVM_INVALID_NAME (1005)".
std::string StatusText(Status status);

}  // namespace corvane_sim
