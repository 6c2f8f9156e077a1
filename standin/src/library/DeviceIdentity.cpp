#include "library/DeviceIdentity.h"

#include "registers/Scaling.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace corvane_sim {

std::array<std::uint8_t, 8> MacAddress(const SimDevice& device)
{
    const auto serial = static_cast<std::uint32_t>(device.serialNumber);
    return {0x00,
            0x00,
            0x02,
            0x43,
            0x56,
            static_cast<std::uint8_t>(serial >> 16),
            static_cast<std::uint8_t>(serial >> 8),
            static_cast<std::uint8_t>(serial)};
}

namespace {

// A register's default, in value units, as the raw value a device holds for
// it. One scaled by a register's power of ten is scaled by that register's
// default; a default there that names none leaves it at raw 0.
double RawDefault(const RegisterMap& map, const Register& reg)
{
    if (!reg.Scaled()) {
        return RawOfValue(reg, Scaling{}, reg.defaultValue).value;
    }
    if (reg.ScaleRegister().empty()) {
        const auto scaling = ConstantScaling(reg);
        return scaling ? RawOfValue(reg, *scaling, reg.defaultValue).value : 0;
    }
    const Register* factor = map.FindByName(reg.ScaleRegister());
    const auto exponent = factor != nullptr && factor->ScaleRegister().empty()
                              ? ScaleExponent(factor->defaultValue)
                              : std::nullopt;
    if (!exponent) {
        return 0;
    }
    return RawOfValue(reg, PowerOfTenScaling(*exponent, reg.offset), reg.defaultValue).value;
}

}  // namespace

ValueArray InitialValueArray(const SimDevice& device, const RegisterMap& map)
{
    ValueArray values(map.ValueCount());
    for (const auto& reg : map.Registers()) {
        // Most registers default to zero, which the array holds already: a
        // plain one whose range holds zero keeps it as it is.
        const bool plainZero = reg.defaultValue == 0 && !std::signbit(reg.defaultValue) &&
                               !reg.Scaled() && reg.min <= 0 && reg.max >= 0;
        if (!plainZero) {
            std::fill_n(values.begin() + static_cast<long>(map.FirstValue(reg)), reg.count,
                        RawDefault(map, reg));
        }
    }
    if (!map.StateTag().empty()) {
        return values;  // a user's map: its names mean what the user says
    }
    const auto setIfMapped = [&](std::string_view name, auto first, std::size_t count) {
        const Register* reg = map.FindByName(name);
        if (reg != nullptr && static_cast<std::size_t>(reg->count) == count) {
            std::copy_n(first, count, values.begin() + static_cast<long>(map.FirstValue(*reg)));
        }
    };
    const double productId = static_cast<int>(device.deviceType);
    const double serial = device.serialNumber;
    const double ip = device.ipAddress;
    setIfMapped("PRODUCT_ID", &productId, 1);
    setIfMapped("FIRMWARE_VERSION", &device.firmwareVersion, 1);
    setIfMapped("SERIAL_NUMBER", &serial, 1);
    setIfMapped("ETHERNET_IP", &ip, 1);
    const auto mac = MacAddress(device);
    setIfMapped("ETHERNET_MAC", mac.begin(), mac.size());
    return values;
}

RegisterValues InitialValues(const SimDevice& device, const RegisterMap& map)
{
    return ByName(map, InitialValueArray(device, map));
}

}  // namespace corvane_sim
