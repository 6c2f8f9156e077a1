#pragma once

#include <cstdint>
#include <vector>

namespace corvane_sim {

// Every 16-bit field of a Modbus message goes high byte first.

inline std::uint16_t WordAt(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline void SetWordAt(std::uint8_t* bytes, unsigned word)
{
    bytes[0] = static_cast<std::uint8_t>(word >> 8);
    bytes[1] = static_cast<std::uint8_t>(word);
}

inline void AppendWord(std::vector<std::uint8_t>& out, unsigned word)
{
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    out.push_back(static_cast<std::uint8_t>(word));
}

}  // namespace corvane_sim
