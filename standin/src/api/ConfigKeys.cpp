/*
 * Maps a configuration key to its setting, and stops the build if the two definitions of the
 * continuous log mode ever differ.
 */
#include "ConfigKeys.h"

#include "CorvaneM.h"

namespace corvane_sim {

static_assert(CVM_LOG_MODE_CONTINUOUS == kContinuousLogMode);

std::optional<Setting> SettingNamed(std::string_view key)
{
    if (key == CVM_LOG_MODE) {
        return Setting::LogMode;
    }
    if (key == CVM_LOG_LEVEL) {
        return Setting::LogLevel;
    }
    if (key == kTcpTimeoutKey) {
        return Setting::TcpTimeoutMs;
    }
    return std::nullopt;
}

}  // namespace corvane_sim
