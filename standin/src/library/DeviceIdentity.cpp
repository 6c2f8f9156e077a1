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

// What a device of the built-in map reports about itself, if `reg` is one
// of those registers; a user's map names mean what the user says.
std::optional<std::vector<double>> IdentityValues(const SimDevice& device, const RegisterMap& map,
                                                  const Register& reg)
{
    if (!map.StateTag().empty()) {
        return std::nullopt;
    }
    // Only where the register holds as many values as the device gives.
    const auto ifHeld = [&](std::vector<double> values) -> std::optional<std::vector<double>> {
        if (static_cast<std::size_t>(reg.count) != values.size()) {
            return std::nullopt;
        }
        return values;
    };
    if (reg.name == "PRODUCT_ID") {
        return ifHeld({static_cast<double>(static_cast<int>(device.deviceType))});
    }
    if (reg.name == "FIRMWARE_VERSION") {
        return ifHeld({device.firmwareVersion});
    }
    if (reg.name == "SERIAL_NUMBER") {
        return ifHeld({static_cast<double>(device.serialNumber)});
    }
    if (reg.name == "ETHERNET_IP") {
        return ifHeld({static_cast<double>(device.ipAddress)});
    }
    if (reg.name == "ETHERNET_MAC") {
        const auto mac = MacAddress(device);
        return ifHeld(std::vector<double>(mac.begin(), mac.end()));
    }
    return std::nullopt;
}

}  // namespace

ValueArray InitialValueArray(const SimDevice& device, const RegisterMap& map)
{
    ValueArray values(map.ValueCount());
    for (const auto& reg : map.Registers()) {
        const auto first = values.begin() + static_cast<long>(map.FirstValue(reg));
        if (const auto own = IdentityValues(device, map, reg)) {
            std::copy(own->begin(), own->end(), first);
            continue;
        }
        // Most registers default to zero, which the array holds already: a
        // plain one whose range holds zero keeps it as it is.
        const bool plainZero = reg.defaultValue == 0 && !std::signbit(reg.defaultValue) &&
                               !reg.Scaled() && reg.min <= 0 && reg.max >= 0;
        if (!plainZero) {
            std::fill_n(first, reg.count, RawDefault(map, reg));
        }
    }
    return values;
}

std::vector<double> InitialValuesOf(const SimDevice& device, const RegisterMap& map,
                                    const Register& reg)
{
    if (auto own = IdentityValues(device, map, reg)) {
        return std::move(*own);
    }
    return std::vector<double>(static_cast<std::size_t>(reg.count), RawDefault(map, reg));
}

PowerOnValues PowerOnValuesOf(const SimDevice& device, const RegisterMap& map)
{
    return PowerOnValues(
        [device, &map] { return InitialValueArray(device, map); },
        [device, &map](const Register& reg) { return InitialValuesOf(device, map, reg); });
}

RegisterValues InitialValues(const SimDevice& device, const RegisterMap& map)
{
    return ByName(map, InitialValueArray(device, map));
}

}  // namespace corvane_sim
