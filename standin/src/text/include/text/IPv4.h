#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// Strict dotted quad: four decimal parts 0-255, no leading zeros (so "010"
// cannot be mistaken for octal), no spaces. First octet in the high byte.
std::optional<std::uint32_t> ParseIPv4(std::string_view text);
std::string FormatIPv4(std::uint32_t address);

}  // namespace corvane_sim
