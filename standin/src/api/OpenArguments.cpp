#include "OpenArguments.h"

#include "numbers/Numbers.h"
#include "text/IPv4.h"
#include "text/SerialLine.h"

#include "CorvaneM.h"

#include <array>
#include <utility>

namespace corvane_sim {

namespace {

// The library numbers kinds of device and connection as the interface does,
// so a number a caller gives means the same on both sides.
static_assert(static_cast<int>(DeviceType::Any) == CVM_dtANY);
static_assert(static_cast<int>(DeviceType::Kestrel) == CVM_dtKESTREL);
static_assert(static_cast<int>(DeviceType::Merlin) == CVM_dtMERLIN);
static_assert(static_cast<int>(DeviceType::Osprey) == CVM_dtOSPREY);
static_assert(static_cast<int>(DeviceType::Harrier) == CVM_dtHARRIER);
static_assert(static_cast<int>(DeviceType::Wren) == CVM_dtWREN);
static_assert(static_cast<int>(DeviceType::HeronHub) == CVM_dtHERON_HUB);
static_assert(static_cast<int>(ConnectionType::Any) == CVM_ctANY);
static_assert(static_cast<int>(ConnectionType::Usb) == CVM_ctUSB);
static_assert(static_cast<int>(ConnectionType::Tcp) == CVM_ctTCP);
static_assert(static_cast<int>(ConnectionType::Ethernet) == CVM_ctETHERNET);
static_assert(static_cast<int>(ConnectionType::Wifi) == CVM_ctWIFI);

constexpr std::array<std::pair<std::string_view, DeviceType>, 7> kDeviceTypeNames{{
    {"CVM_dtANY", DeviceType::Any},
    {"CVM_dtKESTREL", DeviceType::Kestrel},
    {"CVM_dtMERLIN", DeviceType::Merlin},
    {"CVM_dtOSPREY", DeviceType::Osprey},
    {"CVM_dtHARRIER", DeviceType::Harrier},
    {"CVM_dtWREN", DeviceType::Wren},
    {"CVM_dtHERON_HUB", DeviceType::HeronHub},
}};

constexpr std::array<std::pair<std::string_view, ConnectionType>, 5> kConnectionTypeNames{{
    {"CVM_ctANY", ConnectionType::Any},
    {"CVM_ctUSB", ConnectionType::Usb},
    {"CVM_ctTCP", ConnectionType::Tcp},
    {"CVM_ctETHERNET", ConnectionType::Ethernet},
    {"CVM_ctWIFI", ConnectionType::Wifi},
}};

constexpr std::string_view kAnyIdentifier = "CVM_idANY";

// A name from the table, or any number at all: one no device has is not
// found rather than refused.
template <typename Type, std::size_t N>
std::optional<Type> Lookup(const std::array<std::pair<std::string_view, Type>, N>& names,
                           std::string_view text)
{
    for (const auto& [name, value] : names) {
        if (name == text) {
            return value;
        }
    }
    if (const auto number = ParseWhole<int>(text)) {
        return static_cast<Type>(*number);
    }
    return std::nullopt;
}

template <typename Type, std::size_t N>
std::vector<std::string_view> NamesOf(const std::array<std::pair<std::string_view, Type>, N>& table)
{
    std::vector<std::string_view> names;
    for (const auto& entry : table) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace

std::optional<DeviceType> ParseDeviceType(std::string_view text)
{
    return Lookup(kDeviceTypeNames, text);
}

std::optional<ConnectionType> ParseConnectionType(std::string_view text)
{
    return Lookup(kConnectionTypeNames, text);
}

std::vector<std::string_view> DeviceTypeNames()
{
    return NamesOf(kDeviceTypeNames);
}

std::vector<std::string_view> ConnectionTypeNames()
{
    return NamesOf(kConnectionTypeNames);
}

std::optional<Identifier> ParseIdentifier(std::string_view text)
{
    Identifier identifier;
    if (text == kAnyIdentifier) {
        identifier.kind = Identifier::Kind::Any;
    } else if (const auto serial = ParseWhole<int>(text)) {
        identifier.kind = Identifier::Kind::Serial;
        identifier.value = static_cast<std::uint32_t>(*serial);
    } else if (const auto address = ParseIPv4(text)) {
        identifier.kind = Identifier::Kind::Address;
        identifier.value = *address;
        identifier.endpoint.host = std::string(text);
    } else if (auto endpoint = ParseEndpoint(text)) {
        identifier.kind = Identifier::Kind::Endpoint;
        identifier.endpoint = std::move(*endpoint);
    } else {
        return std::nullopt;
    }
    return identifier;
}

std::optional<Identifier> ParseIdentifier(std::string_view text, ConnectionType connectionType)
{
    // A serial number is all digits, a path starts with '/', and "COM3:9600"
    // is a port only where a host cannot be meant.
    const bool serialType =
        connectionType == ConnectionType::Usb || connectionType == ConnectionType::Any;
    if (!serialType || !LooksLikeSerialPort(text)) {
        return ParseIdentifier(text);
    }
    auto line = ParseSerialLine(text);
    if (!line) {
        return std::nullopt;
    }
    Identifier identifier;
    identifier.kind = Identifier::Kind::SerialLine;
    identifier.line = std::move(*line);
    return identifier;
}

Status OpenNamed(Library& library, std::string_view deviceType, std::string_view connectionType,
                 std::string_view identifier, int& handle)
{
    if (const Status map = library.CheckMap(); map != Status::Ok) {
        return map;
    }
    const auto dt = ParseDeviceType(deviceType);
    if (!dt) {
        return Status::InvalidDeviceType;
    }
    const auto ct = ParseConnectionType(connectionType);
    if (!ct) {
        return Status::InvalidConnectionType;
    }
    const auto id = ParseIdentifier(identifier, *ct);
    if (!id) {
        return Status::InvalidIdentifier;
    }
    return library.Open(*dt, *ct, *id, handle);
}

}  // namespace corvane_sim
