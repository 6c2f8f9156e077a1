#pragma once

#include "library/LibraryConfig.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane_sim {

// The waits of devices reached over Modbus, TCP and serial lines alike.
inline constexpr int kMaxLineWaitMs = 60000;
inline constexpr int kDefaultBusyRetries = 3;
inline constexpr int kMaxBusyRetries = 10;
inline constexpr int kDefaultBusyWaitMs = 100;

// What a process's library is built from, read once by whoever starts it.
struct LibrarySettings {
    // Where simulated devices keep their values; without one they keep
    // nothing.
    std::optional<std::filesystem::path> stateFolder;
    // A register map file to use instead of the built-in map; empty for the
    // built-in one.
    std::string registerMap;
    // The TCP timeout until a caller sets another.
    int tcpTimeoutMs = kDefaultTcpTimeoutMs;
    // Serial ports are put in RS-485 mode, for adapters whose driver
    // switches the transmitter itself.
    bool serialRs485 = false;
    // The adapter hands back each request before the reply.
    bool serialEcho = false;
    // The least time from the end of one transaction to the next request on
    // a line, or to one TCP endpoint; nothing: on a serial line the silence
    // of its rate, none over TCP.
    std::optional<int> lineGapMs;
    // Waited after each connect or port open, before the first request.
    int connectPauseMs = 0;
    // How often a read answered busy is sent again, and how long after.
    int busyRetries = kDefaultBusyRetries;
    int busyWaitMs = kDefaultBusyWaitMs;
};

// The folder, in the state folder, where what is known about each line is
// kept for the processes that use it after.
inline constexpr const char* kLineRecordFolder = "lines";

}  // namespace corvane_sim
