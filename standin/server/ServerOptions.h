#pragma once

#include "text/SerialLine.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace corvane_sim {

struct ServerOptions {
    std::string bind = "127.0.0.1";  // a numeric IPv4 or IPv6 address
    int port = 502;                  // 0: any free port
    int serial = 470020002;          // of a simulated device
    // A serial port to serve over Modbus RTU instead of TCP; its unit, if
    // given, the only one answered.
    std::optional<SerialLine> line;
    std::chrono::seconds idleTimeout{60};
    int maxClients = 32;
    // A register map file to serve by (--map); without it, CVM_REGISTER_MAP
    // or the built-in map, as for any program.
    std::string map;
    bool mapGiven = false;
};

// What a command line asks for: to serve with `options`, or to exit with
// `exitStatus` now that help, the version or an error line is printed.
struct CommandLine {
    bool serve = false;
    ServerOptions options;
    int exitStatus = 0;
};

// Help and the version go to `out` (status 0); a bad option is one line
// "corvane-sim-server: error: ..." on `err` (status 1).
CommandLine ParseCommandLine(int argc, const char* const argv[], std::ostream& out,
                             std::ostream& err);

}  // namespace corvane_sim
