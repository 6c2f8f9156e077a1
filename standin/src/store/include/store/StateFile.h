#pragma once

#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// A device's saved state, as text:
//
//   corvane-sim-state 1
//   device 470010001
//   SETPOINT 2.5
//   ...one line per stored register, values separated by spaces...
//   checksum 1f0e4c9a8b7d6e5f
//
// The checksum (64-bit FNV-1a, 16 lowercase hex digits) covers every byte
// before its line, so a file cut short anywhere is caught.
inline constexpr std::string_view kStateMagic = "corvane-sim-state";
inline constexpr int kStateVersion = 1;

std::uint64_t StateChecksum(std::string_view text);
// The text with its checksum line added.
std::string WithChecksum(std::string body);

// The stored registers of `values` (those of the map that keep what is
// written), in map order.
std::string FormatState(int serialNumber, const RegisterMap& map, const ValueArray& values);
// The same from values by name; registers `values` lacks are left out.
std::string FormatState(int serialNumber, const RegisterMap& map, const RegisterValues& values);

// The most bytes FormatState can give for this map: for any device, and
// any values its registers can hold.
std::size_t LargestStateText(const RegisterMap& map);

// Puts the file's stored values into `values` (laid out by the map), and
// marks in `found` (one flag per register) which it held. False when the
// text is not a whole file of this format and version for this device, or
// holds a value its register could not hold; `values` may then be part
// changed. Registers the file lacks keep their values (a newer map may have
// added them); names the map no longer has are skipped.
bool ParseState(std::string_view text, int serialNumber, const RegisterMap& map, ValueArray& values,
                std::vector<bool>& found);
// The stored registers' values by name, or nothing for a file as above.
std::optional<RegisterValues> ParseState(std::string_view text, int serialNumber,
                                         const RegisterMap& map);

}  // namespace corvane_sim
