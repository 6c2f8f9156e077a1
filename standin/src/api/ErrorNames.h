#pragma once

#include <string>

namespace corvane_sim {

// Name of a return code; codes the library never returns get
// "CVM_UNKNOWN_ERROR_CODE_<code>" so every value still prints as something.
std::string ErrorName(int code);

}  // namespace corvane_sim
