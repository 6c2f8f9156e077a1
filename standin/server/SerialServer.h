#pragma once

#include "RegisterServer.h"

#include <optional>

namespace corvane_sim {

// Serves Modbus RTU requests that arrive on the serial port `port` (opened
// by the caller, raw and non-blocking) until `stop` (a signalfd) becomes
// readable. A line has one client, so requests are answered one at a time,
// writes included, each from what the device holds when it arrives. A
// request to `unit` is answered (to any unit from 1 to 247 when not given,
// as over TCP); a broadcast (unit 0) is carried out and never answered, as
// no device on a line answers one; a frame with a bad CRC is dropped
// unanswered, as the line's master expects. `baud` sets how long a silence
// ends a frame. False if waiting failed (errno says why).
bool ServeSerialLine(int port, int stop, int baud, std::optional<int> unit,
                     RegisterServer& registers);

}  // namespace corvane_sim
