#include "library/LibraryConfig.h"

#include "text/WholeNumbers.h"

#include "CorvaneM.h"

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

Status LibraryConfig::Set(std::string_view key, double value)
{
    if (key == CVM_LOG_MODE) {
        return WholeNumberIn(value, 0.0, CVM_LOG_MODE_CONTINUOUS) ? Status::Ok
                                                                  : Status::InvalidConfigValue;
    }
    if (key == CVM_LOG_LEVEL) {
        return WholeNumberIn(value, 0.0, 10.0) ? Status::Ok : Status::InvalidConfigValue;
    }
    if (key == kTcpTimeoutKey) {
        if (!WholeNumberIn(value, 1.0, kMaxTcpTimeoutMs)) {
            return Status::InvalidConfigValue;
        }
        tcpTimeoutMs_ = static_cast<int>(value);
        return Status::Ok;
    }
    return Status::InvalidConfigKey;
}

}  // namespace corvane_sim
