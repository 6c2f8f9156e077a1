#pragma once

#include "status/Status.h"

#include <string_view>

namespace corvane_sim {

// Bounds each connect and each wait for a reply of a network device. The
// environment variable of the same name sets the starting value, so a
// program that never calls CVM_WriteLibraryConfigS can still be given one.
inline constexpr const char* kTcpTimeoutKey = "CVM_TCP_TIMEOUT_MS";
inline constexpr int kDefaultTcpTimeoutMs = 3000;
inline constexpr int kMaxTcpTimeoutMs = 600000;

// Settings callers may change with CVM_WriteLibraryConfigS. The stand-in
// writes no log of its own: it checks the log settings and keeps only the
// timeout.
class LibraryConfig {
public:
    LibraryConfig();

    // CVM_LOG_MODE: 0 off, 1 on, 2 continuous. CVM_LOG_LEVEL: 0 to 10.
    // CVM_TCP_TIMEOUT_MS: whole milliseconds, 1 to 600000.
    Status Set(std::string_view key, double value);

    int TcpTimeoutMs() const { return tcpTimeoutMs_; }

private:
    int tcpTimeoutMs_ = kDefaultTcpTimeoutMs;
};

}  // namespace corvane_sim
