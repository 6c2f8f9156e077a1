#pragma once

#include "status/Status.h"

namespace corvane_sim {

// Bounds each connect and each wait for a reply of a network device.
inline constexpr int kDefaultTcpTimeoutMs = 3000;
inline constexpr int kMaxTcpTimeoutMs = 600000;
// Log modes run from 0 (off) and 1 (on) to this one.
inline constexpr int kContinuousLogMode = 2;
inline constexpr int kMaxLogLevel = 10;

// What a caller may set.
enum class Setting {
    LogMode,      // 0 off, 1 on, 2 continuous
    LogLevel,     // 0 to 10
    TcpTimeoutMs  // whole milliseconds, 1 to 600000
};

// A whole number of milliseconds the TCP timeout can be.
bool IsTcpTimeoutMs(double value);

// Settings callers may change. The stand-in writes no log of its own: it
// checks the log settings and keeps only the timeout.
class LibraryConfig {
public:
    explicit LibraryConfig(int tcpTimeoutMs = kDefaultTcpTimeoutMs) : tcpTimeoutMs_(tcpTimeoutMs) {}

    Status Set(Setting setting, double value);

    int TcpTimeoutMs() const { return tcpTimeoutMs_; }

private:
    int tcpTimeoutMs_;
};

}  // namespace corvane_sim
