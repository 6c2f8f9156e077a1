#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

inline constexpr int kModbusTcpPort = 502;

struct Endpoint {
    std::string host;
    int port = kModbusTcpPort;
    bool portGiven = false;
};

// An identifier naming a network device: HOST, HOST:PORT, [IPV6]:PORT or a
// bare IPv6 address. HOST is a dotted IPv4 address or a host name (letters,
// digits, '-', '.', '_'); PORT is 1-65535.
std::optional<Endpoint> ParseEndpoint(std::string_view text);

}  // namespace corvane_sim
