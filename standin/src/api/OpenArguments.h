#pragma once

#include "library/DeviceTypes.h"
#include "library/Identifier.h"
#include "library/Library.h"
#include "status/Status.h"

#include <optional>
#include <string_view>
#include <vector>

namespace corvane_sim {

// What CVM_OpenS's three arguments name, in the library's terms.

// A "CVM_dt..." constant's name or a decimal number.
std::optional<DeviceType> ParseDeviceType(std::string_view text);
// A "CVM_ct..." constant's name or a decimal number.
std::optional<ConnectionType> ParseConnectionType(std::string_view text);
// The constant names those two accept, in the interface header's order.
std::vector<std::string_view> DeviceTypeNames();
std::vector<std::string_view> ConnectionTypeNames();

// The kind of identifier `text` is: "CVM_idANY", a decimal serial number, a
// bare dotted IPv4 address, or a network device's host[:port][/unit] (see
// Endpoint.h); nothing when it is none of these.
std::optional<Identifier> ParseIdentifier(std::string_view text);
// The same for an open with `connectionType`: with CVM_ctUSB or CVM_ctANY, a
// serial port's name (a path, COMn) and its settings name a device on that
// line (see SerialLine.h); with a network type, the text is read as above.
std::optional<Identifier> ParseIdentifier(std::string_view text, ConnectionType connectionType);

// Opens the device the arguments name. Each is judged in turn, after the
// map: an unusable map, then the device type, the connection type and the
// identifier fail with their own status.
Status OpenNamed(Library& library, std::string_view deviceType, std::string_view connectionType,
                 std::string_view identifier, int& handle);

}  // namespace corvane_sim
