#pragma once

#include "text/Endpoint.h"
#include "text/SerialLine.h"

#include <cstdint>

namespace corvane_sim {

// The device an open names, by the kind of name given.
struct Identifier {
    enum class Kind {
        Any,        // whichever device the types match first
        Serial,     // a serial number
        Address,    // a bare IPv4 address: a simulated device's, or a network device's
        Endpoint,   // a network device: a host with a port or unit id, or a host name
        SerialLine  // a device on a serial line: a port, its settings and a unit id
    };
    Kind kind = Kind::Any;
    std::uint32_t value = 0;  // the serial number or the address
    Endpoint endpoint;        // where a network device listens, for Address and Endpoint
    SerialLine line;          // for SerialLine
};

}  // namespace corvane_sim
