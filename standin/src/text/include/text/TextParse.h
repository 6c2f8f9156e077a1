#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// Strict dotted quad: four decimal parts 0-255, no leading zeros (so "010"
// cannot be mistaken for octal), no spaces. First octet in the high byte.
std::optional<std::uint32_t> ParseIPv4(std::string_view text);
std::string FormatIPv4(std::uint32_t address);

// "CVM_dt..." constant names or a decimal number.
std::optional<int> ParseDeviceType(std::string_view text);
// "CVM_ct..." constant names or a decimal number.
std::optional<int> ParseConnectionType(std::string_view text);
// The constant names those two accept, in the interface header's order.
std::vector<std::string_view> DeviceTypeNames();
std::vector<std::string_view> ConnectionTypeNames();

struct Identifier {
    enum class Kind {
        Any,
        Serial,
        IPv4
    };
    Kind kind = Kind::Any;
    std::uint32_t value = 0;  // serial number or IPv4 address
};
// "CVM_idANY", a decimal serial number, or a dotted IPv4 address.
std::optional<Identifier> ParseIdentifier(std::string_view text);

}  // namespace corvane_sim
