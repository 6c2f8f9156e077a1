#pragma once

#include "library/DeviceTypes.h"
#include "library/Identifier.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane_sim {

struct SimDevice {
    DeviceType deviceType;
    ConnectionType connectionType;
    int serialNumber;
    std::uint32_t ipAddress;  // 0 for USB devices
    int port;                 // TCP port, or the USB pipe
    int maxBytesPerPacket;
    double firmwareVersion;
};

// The devices "attached" to this machine, in the order a search finds them.
const std::vector<SimDevice>& SimulatedDevices();

struct DeviceQuery {
    DeviceType deviceType;
    ConnectionType connectionType;
    Identifier identifier;
};

// Tcp, Ethernet or Wi-Fi: asked for, a device reached over Modbus TCP may be
// meant.
bool IsNetworkConnection(ConnectionType connectionType);

bool Matches(const SimDevice& device, const DeviceQuery& query);

// Index of the first device the query matches.
std::optional<std::size_t> FindDevice(const std::vector<SimDevice>& devices,
                                      const DeviceQuery& query);

}  // namespace corvane_sim
