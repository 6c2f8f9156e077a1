#include "library/LibraryConfig.h"

#include "text/WholeNumbers.h"

#include "CorvaneM.h"
#include "corvane_sim/ErrorCodes.h"

#include <cstdlib>

namespace corvane_sim {

namespace {

bool WholeNumberIn(double value, double min, double max)
{
    return IsWhole(value) && value >= min && value <= max;
}

}  // namespace

LibraryConfig::LibraryConfig()
{
    // A value the setting itself would refuse is ignored: the default is safer
    // than failing every open over an environment typo.
    if (const char* text = std::getenv(kTcpTimeoutKey)) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (end != text && *end == '\0' && WholeNumberIn(value, 1.0, kMaxTcpTimeoutMs)) {
            tcpTimeoutMs_ = static_cast<int>(value);
        }
    }
}

int LibraryConfig::Set(std::string_view key, double value)
{
    if (key == CVM_LOG_MODE) {
        return WholeNumberIn(value, 0.0, CVM_LOG_MODE_CONTINUOUS) ? CVM_NOERROR
                                                                  : CVM_INVALID_CONFIG_VALUE;
    }
    if (key == CVM_LOG_LEVEL) {
        return WholeNumberIn(value, 0.0, 10.0) ? CVM_NOERROR : CVM_INVALID_CONFIG_VALUE;
    }
    if (key == kTcpTimeoutKey) {
        if (!WholeNumberIn(value, 1.0, kMaxTcpTimeoutMs)) {
            return CVM_INVALID_CONFIG_VALUE;
        }
        tcpTimeoutMs_ = static_cast<int>(value);
        return CVM_NOERROR;
    }
    return CVM_INVALID_CONFIG_KEY;
}

}  // namespace corvane_sim
