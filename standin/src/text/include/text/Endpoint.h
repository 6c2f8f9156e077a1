#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

inline constexpr int kModbusTcpPort = 502;
// Devices behind a gateway answer unit 1 by default; devices that are not,
// ignore the unit.
inline constexpr int kDefaultUnitId = 1;
// On a serial line 0 is broadcast, which no device answers, and 248 to 255
// are reserved.
inline constexpr int kMinUnitId = 1;
inline constexpr int kMaxUnitId = 247;
// Over TCP the unit is any byte: a device reached directly, not through a
// gateway, is addressed as 255 or 0 by the TCP implementation guide's
// convention, and many answer only there.
inline constexpr int kMinTcpUnitId = 0;
inline constexpr int kMaxTcpUnitId = 255;

struct Endpoint {
    std::string host;
    int port = kModbusTcpPort;
    bool portGiven = false;
    int unit = kDefaultUnitId;
    bool unitGiven = false;
};

// An identifier naming a network device: HOST, HOST:PORT, [IPV6]:PORT or a
// bare IPv6 address, each optionally followed by /UNIT. HOST is a strict
// dotted quad or a host name (dot-separated labels of 1-63 letters, digits,
// '_' and '-', no label starting or ending with '-'); IPV6 a full IPv6
// address; PORT is 1-65535; UNIT, the Modbus unit id, 0-255.
std::optional<Endpoint> ParseEndpoint(std::string_view text);

}  // namespace corvane_sim
