#pragma once

#include "modbus/PduTransport.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace corvane_sim {

// How a client keeps to its line, as the library's settings give it.
struct LineRules {
    // The least time from the end of one transaction to the next request on
    // the line; nothing: on a serial line its own silence (RtuSilence), none
    // over TCP. A serial line never gets less than its silence.
    std::optional<std::chrono::milliseconds> gap;
    // Waited after each connect (TCP) or port open (serial), before the first
    // request: some gateways drop what comes at once.
    std::chrono::milliseconds connectPause{0};
    BusyRetries busy;
    // Where what is known about each line is kept for other processes (a
    // folder of its own in the state folder); nothing: in this process alone.
    std::optional<std::filesystem::path> recordFolder;
    // Serial lines only: the port in RS-485 mode, and an adapter that hands
    // back each request before the reply, which is checked and skipped.
    bool rs485 = false;
    bool echo = false;
};

}  // namespace corvane_sim
