#pragma once

#include "registers/RegisterMap.h"

#include <cstdint>
#include <vector>

namespace corvane_sim {

// How a register's raw values sit in 16-bit registers, one word per
// address: the 16-bit types one word; UINT32, INT32 and FLOAT32 (IEEE 754
// single) two; the 64-bit types (FLOAT64 IEEE 754 double) four; laid out as
// the register's byte order says (ABCD: high word first, high byte first).
// BYTE values two per word, first byte in the high half. A BOOL is 0 or 1
// in one word. Every word is big-endian on the wire, as Modbus sends all
// words. A bit row's word is the register's, not its own.

// A raw value's bits as the type lays them out, most significant first
// (ABCD): two's complement for the signed integers, IEEE 754 for the
// floating types, in the type's width. Values must be ones the type holds.
std::uint64_t RawBits(DataType type, const RawValue& raw);
// The raw value of those bits (beyond the type's width ignored).
RawValue RawOfBits(DataType type, std::uint64_t bits);

// Bit `bit` of a raw value, as RawBits gives it (bit 0 worth 1), and the
// raw value with that bit set or cleared.
bool BitOfRaw(DataType type, const RawValue& raw, int bit);
RawValue WithBit(DataType type, const RawValue& raw, int bit, bool on);

// Where bit `bit` of the whole register's value lies on the wire: the word
// from its address, and that word's mask, as its type and byte order lay
// the value out.
struct WordBit {
    int word;
    std::uint16_t mask;
};
WordBit WordBitOf(const Register& whole, int bit);

// Register::Words() words. Values must be ones the type holds (coerced).
std::vector<std::uint16_t> ToWords(const Register& reg, const RawValues& values);

// Register::count values from Register::Words() words.
RawValues FromWords(const Register& reg, const std::uint16_t* words);

}  // namespace corvane_sim
