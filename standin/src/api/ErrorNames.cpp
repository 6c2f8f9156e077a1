#include "ErrorNames.h"

#include "StatusCode.h"

#include "corvane_sim/ErrorCodes.h"

namespace corvane_sim {

std::string ErrorName(int code)
{
    for (const auto& entry : kErrorCodeNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "CVM_UNKNOWN_ERROR_CODE_" + std::to_string(code);
}

std::string StatusText(Status status)
{
    const int code = CodeOf(status);
    return ErrorName(code) + " (" + std::to_string(code) + ")";
}

}  // namespace corvane_sim
