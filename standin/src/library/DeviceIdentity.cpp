#include "library/DeviceIdentity.h"

#include "registers/Scaling.h"

#include <algorithm>
#include <array>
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
RawValue RawDefault(const RegisterMap& map, const Register& reg)
{
    if (!reg.Scaled()) {
        return RawOfValue(reg, Scaling{}, reg.defaultValue).value;
    }
    if (reg.ScaleRegister().empty()) {
        const auto scaling = ConstantScaling(reg);
        return scaling ? RawOfValue(reg, *scaling, reg.defaultValue).value : RawValue(0.0);
    }
    const Register* factor = map.FindByName(reg.ScaleRegister());
    const auto exponent = factor != nullptr && factor->ScaleRegister().empty()
                              ? ScaleExponent(factor->defaultValue)
                              : std::nullopt;
    if (!exponent) {
        return 0.0;
    }
    return RawOfValue(reg, PowerOfTenScaling(*exponent, reg.offset), reg.defaultValue).value;
}

// A register through which a device of the built-in map describes itself.
struct Identity {
    std::string_view name;
    std::array<double, 8> values;
    std::size_t count;  // of `values`, which the register must hold as many of
};

std::array<Identity, 5> IdentitiesOf(const SimDevice& device)
{
    const auto mac = MacAddress(device);
    Identity macAddress{"ETHERNET_MAC", {}, mac.size()};
    std::copy(mac.begin(), mac.end(), macAddress.values.begin());
    return {{{"PRODUCT_ID", {static_cast<double>(static_cast<int>(device.deviceType))}, 1},
             {"FIRMWARE_VERSION", {device.firmwareVersion}, 1},
             {"SERIAL_NUMBER", {static_cast<double>(device.serialNumber)}, 1},
             {"ETHERNET_IP", {static_cast<double>(device.ipAddress)}, 1},
             macAddress}};
}

bool Describes(const Identity& identity, const Register& reg)
{
    return reg.name == identity.name && static_cast<std::size_t>(reg.count) == identity.count;
}

}  // namespace

ValueArray InitialValueArray(const SimDevice& device, const RegisterMap& map)
{
    ValueArray values(map.ValueCount());
    for (const auto& reg : map.Registers()) {
        if (map.IsView(reg)) {
            continue;  // its values are its holder's, which starts at its own default
        }
        // Most registers default to zero, which the array holds already: a
        // plain one whose range holds zero keeps it as it is.
        const bool plainZero = reg.defaultValue == 0 && !std::signbit(reg.defaultValue) &&
                               !reg.Scaled() && reg.min <= 0 && reg.max >= 0;
        if (!plainZero) {
            std::fill_n(values.begin() + static_cast<long>(map.FirstValue(reg)), reg.count,
                        RawDefault(map, reg));
        }
    }
    if (!map.IsBuiltin()) {
        return values;  // a user's map: its names mean what the user says
    }
    for (const Identity& identity : IdentitiesOf(device)) {
        const Register* reg = map.FindByName(identity.name);
        if (reg != nullptr && Describes(identity, *reg)) {
            std::copy_n(identity.values.begin(), identity.count,
                        values.begin() + static_cast<long>(map.FirstValue(*reg)));
        }
    }
    return values;
}

}  // namespace corvane_sim
