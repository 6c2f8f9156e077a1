#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane_sim {

// Modbus RTU, the framing of a serial line: the unit id, the PDU, and a
// CRC-16 of both, low byte first. Frames are told apart by silence on the
// line, and by their function's length where it has one.
inline constexpr std::size_t kRtuUnitBytes = 1;
inline constexpr std::size_t kRtuCrcBytes = 2;
// A unit id, a PDU of 253 bytes, the CRC.
inline constexpr std::size_t kMaxRtuAduBytes = 256;
// Requests to unit 0 go to every device, and none answers them.
inline constexpr std::uint8_t kRtuBroadcastUnit = 0;

// The silence that ends a frame: 3.5 characters at `baud`, each of
// `bitsPerCharacter` bits (start, data, parity and stop bits), rounded up to
// a microsecond; above 19200 baud a fixed 1750 us, which the Modbus serial
// line guide sets for fast lines.
std::chrono::microseconds RtuSilence(int baud, int bitsPerCharacter);

// The Modbus CRC-16 (polynomial 0xA001 reflected, starting at 0xFFFF).
std::uint16_t RtuCrc(const std::uint8_t* bytes, std::size_t count);

// Appends the CRC of `frame` to it.
void EndRtuAdu(std::vector<std::uint8_t>& frame);

// Whether `frame` (unit, PDU, CRC) ends in the CRC of what comes before.
bool HasGoodCrc(const std::uint8_t* frame, std::size_t count);

// The bytes of the request frame `frame` begins, once enough of it is there
// to tell (`have` bytes): functions 1 to 6, 15, 16 and 22 have a length;
// any other function's request ends with a silence, and nothing is given.
std::optional<std::size_t> RtuRequestBytes(const std::uint8_t* frame, std::size_t have);

}  // namespace corvane_sim
