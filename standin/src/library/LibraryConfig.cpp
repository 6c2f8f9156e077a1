#include "library/LibraryConfig.h"

#include "text/WholeNumbers.h"

namespace corvane_sim {

namespace {

bool WholeNumberIn(double value, double min, double max)
{
    return IsWhole(value) && value >= min && value <= max;
}

}  // namespace

bool IsTcpTimeoutMs(double value)
{
    return WholeNumberIn(value, 1.0, kMaxTcpTimeoutMs);
}

Status LibraryConfig::Set(Setting setting, double value)
{
    switch (setting) {
    case Setting::LogMode:
        return WholeNumberIn(value, 0.0, kContinuousLogMode) ? Status::Ok
                                                             : Status::InvalidConfigValue;
    case Setting::LogLevel:
        return WholeNumberIn(value, 0.0, kMaxLogLevel) ? Status::Ok : Status::InvalidConfigValue;
    case Setting::TcpTimeoutMs:
        if (!IsTcpTimeoutMs(value)) {
            return Status::InvalidConfigValue;
        }
        tcpTimeoutMs_ = static_cast<int>(value);
        return Status::Ok;
    }
    return Status::InvalidConfigKey;
}

}  // namespace corvane_sim
