#pragma once

#include "text/TextParse.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane_sim {

struct SimDevice {
    int deviceType;
    int connectionType;
    int serialNumber;
    std::uint32_t ipAddress;  // 0 for USB devices
    int port;                 // TCP port, or the USB pipe
    int maxBytesPerPacket;
    double firmwareVersion;
};

// The devices "attached" to this machine, in the order a search finds them.
const std::vector<SimDevice>& SimulatedDevices();

struct DeviceQuery {
    int deviceType;
    int connectionType;
    Identifier identifier;
};

bool Matches(const SimDevice& device, const DeviceQuery& query);

// Index of the first device the query matches.
std::optional<std::size_t> FindDevice(const std::vector<SimDevice>& devices,
                                      const DeviceQuery& query);

}  // namespace corvane_sim
