#include "library/DeviceTable.h"

#include "CorvaneM.h"

namespace corvane_sim {

namespace {

constexpr std::uint32_t IPv4Address(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Ethernet or Wi-Fi. CVM_ctTCP is never a device's own connection, only a
// way to ask for either.
bool SitsOnNetwork(const SimDevice& device)
{
    return device.connectionType == CVM_ctETHERNET || device.connectionType == CVM_ctWIFI;
}

bool ConnectionMatches(int wanted, const SimDevice& device)
{
    if (wanted == CVM_ctANY) {
        return true;
    }
    // TCP means "any network connection", whatever the medium.
    if (wanted == CVM_ctTCP) {
        return SitsOnNetwork(device);
    }
    return wanted == device.connectionType;
}

bool IdentifierMatches(const Identifier& id, const SimDevice& device)
{
    switch (id.kind) {
    case Identifier::Kind::Any: return true;
    case Identifier::Kind::Serial:
        return static_cast<std::uint32_t>(device.serialNumber) == id.value;
    case Identifier::Kind::IPv4:
        // Only a device on a network has an address; USB ones report 0.
        return SitsOnNetwork(device) && device.ipAddress == id.value;
    }
    return false;
}

}  // namespace

const std::vector<SimDevice>& SimulatedDevices()
{
    static const std::vector<SimDevice> devices{
        {CVM_dtOSPREY, CVM_ctUSB, 470010001, 0, 1, 64, 1.25},
        {CVM_dtHARRIER, CVM_ctETHERNET, 470020002, IPv4Address(192, 0, 2, 21), 502, 1040, 1.5},
        {CVM_dtKESTREL, CVM_ctWIFI, 470030003, IPv4Address(192, 0, 2, 22), 502, 500, 3.125},
        {CVM_dtWREN, CVM_ctUSB, 470040004, 0, 1, 64, 0.75},
    };
    return devices;
}

bool Matches(const SimDevice& device, const DeviceQuery& query)
{
    return (query.deviceType == CVM_dtANY || query.deviceType == device.deviceType) &&
           ConnectionMatches(query.connectionType, device) &&
           IdentifierMatches(query.identifier, device);
}

std::optional<std::size_t> FindDevice(const std::vector<SimDevice>& devices,
                                      const DeviceQuery& query)
{
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (Matches(devices[i], query)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace corvane_sim
