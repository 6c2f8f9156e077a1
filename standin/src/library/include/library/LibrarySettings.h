#pragma once

#include "library/LibraryConfig.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane_sim {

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
};

}  // namespace corvane_sim
