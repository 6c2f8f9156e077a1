/*
 * Checks and keeps the two logging settings; a refused value or unknown key leaves both as they
 * were.
 */
#include "LibraryConfig.h"

#include "CorvaneM.h"
#include "corvane_sim/ErrorCodes.h"

#include <cmath>

namespace corvane_sim {

namespace {

// Both bounds are inclusive, and passing makes the callers' casts to int exact: for the log level
// 10 passes, while 10.5, 11 and NaN do not.
bool wholeNumberIn(double value, double min, double max) {
    return std::isfinite(value) && value == std::trunc(value) && value >= min && value <= max;
}

}  // namespace

int LibraryConfig::set(std::string_view key, double value) {
    if (key == CVM_LOG_MODE) {
        if (!wholeNumberIn(value, 0.0, CVM_LOG_MODE_CONTINUOUS)) {
            return CVM_INVALID_CONFIG_VALUE;
        }
        logMode_ = static_cast<int>(value);
        return CVM_NOERROR;
    }
    if (key == CVM_LOG_LEVEL) {
        if (!wholeNumberIn(value, 0.0, 10.0)) {
            return CVM_INVALID_CONFIG_VALUE;
        }
        logLevel_ = static_cast<int>(value);
        return CVM_NOERROR;
    }
    return CVM_INVALID_CONFIG_KEY;
}

}  // namespace corvane_sim
