#include "library/DeviceTable.h"

namespace corvane_sim {

namespace {

constexpr std::uint32_t IPv4Address(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Ethernet or Wi-Fi: the connections a device has of its own on a network.
bool SitsOnNetwork(const SimDevice& device)
{
    return device.connectionType == ConnectionType::Ethernet ||
           device.connectionType == ConnectionType::Wifi;
}

bool ConnectionMatches(ConnectionType wanted, const SimDevice& device)
{
    if (wanted == ConnectionType::Any) {
        return true;
    }
    // TCP means "any network connection", whatever the medium.
    if (wanted == ConnectionType::Tcp) {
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
    case Identifier::Kind::Address:
        // Only a device on a network has an address; USB ones report 0.
        return SitsOnNetwork(device) && device.ipAddress == id.value;
    case Identifier::Kind::Endpoint: return false;  // a port or a name: no simulated device's
    case Identifier::Kind::SerialLine: return false;
    }
    return false;
}

}  // namespace

bool IsNetworkConnection(ConnectionType connectionType)
{
    return connectionType == ConnectionType::Tcp || connectionType == ConnectionType::Ethernet ||
           connectionType == ConnectionType::Wifi;
}

const std::vector<SimDevice>& SimulatedDevices()
{
    static const std::vector<SimDevice> devices{
        {DeviceType::Osprey, ConnectionType::Usb, 470010001, 0, 1, 64, 1.25},
        {DeviceType::Harrier, ConnectionType::Ethernet, 470020002, IPv4Address(192, 0, 2, 21), 502,
         1040, 1.5},
        {DeviceType::Kestrel, ConnectionType::Wifi, 470030003, IPv4Address(192, 0, 2, 22), 502, 500,
         3.125},
        {DeviceType::Wren, ConnectionType::Usb, 470040004, 0, 1, 64, 0.75},
    };
    return devices;
}

bool Matches(const SimDevice& device, const DeviceQuery& query)
{
    return (query.deviceType == DeviceType::Any || query.deviceType == device.deviceType) &&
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
