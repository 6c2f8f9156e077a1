/*
 * Derives what makes one simulated device differ from another: a MAC address built from its serial
 * number, and starting register values that take the map's defaults and then overlay the device's
 * own identity.
 */
#include "DeviceIdentity.h"

namespace corvane_sim {

std::array<std::uint8_t, 8> MacAddress(const SimDevice& device)
{
    const auto serial = static_cast<std::uint32_t>(device.serialNumber);
    // The low 24 bits of the serial fill the last three bytes, high byte first: 70000 is 0x011170,
    // giving 01, 11, 70.
    return {0x00,
            0x00,
            0x02,
            0x43,
            0x56,
            static_cast<std::uint8_t>(serial >> 16),
            static_cast<std::uint8_t>(serial >> 8),
            static_cast<std::uint8_t>(serial)};
}

RegisterValues InitialValues(const SimDevice& device, const RegisterMap& map)
{
    RegisterValues values;
    for (const auto& reg : map.Registers()) {
        values.try_emplace(reg.name, static_cast<std::size_t>(reg.count), reg.defaultValue);
    }
    // A map need not contain the identity registers; a name it lacks is skipped, so values holds
    // exactly the map's registers.
    auto setIfMapped = [&](const char* name, std::vector<double> v) {
        auto it = values.find(name);
        if (it != values.end()) {
            it->second = std::move(v);
        }
    };
    setIfMapped("PRODUCT_ID", {static_cast<double>(device.deviceType)});
    setIfMapped("FIRMWARE_VERSION", {device.firmwareVersion});
    setIfMapped("SERIAL_NUMBER", {static_cast<double>(device.serialNumber)});
    setIfMapped("ETHERNET_IP", {static_cast<double>(device.ipAddress)});
    const auto mac = MacAddress(device);
    setIfMapped("ETHERNET_MAC", std::vector<double>(mac.begin(), mac.end()));
    return values;
}

}  // namespace corvane_sim
