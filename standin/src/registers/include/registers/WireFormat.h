#pragma once

#include "registers/RegisterMap.h"

#include <cstdint>
#include <vector>

namespace corvane_sim {

// How a register's values sit in holding registers, one 16-bit word per
// address: UINT16 one word; UINT32, INT32 and FLOAT32 (IEEE 754 single) two
// words, high word first unless the register's word order is low-first;
// BYTE values two per word, first byte in the high half. Every word is big-endian on the wire, as
// Modbus sends all words.

// Register::Words() words. Values must be ones the type holds (coerced).
std::vector<std::uint16_t> ToWords(const Register& reg, const std::vector<double>& values);

// Register::count values from Register::Words() words.
std::vector<double> FromWords(const Register& reg, const std::uint16_t* words);

}  // namespace corvane_sim
