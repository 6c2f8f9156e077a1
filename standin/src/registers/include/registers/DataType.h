#pragma once

#include <optional>
#include <string_view>

namespace corvane_sim {

// Data type codes callers pass to CVM_eReadAddress and CVM_eAddresses.
// Addresses count 16-bit words, as on the wire: UINT16 takes one address,
// the 32-bit types two. A BYTE register holds several bytes at one address.
enum class DataType : int {
    UInt16 = 0,
    UInt32 = 1,
    Int32 = 2,
    Float32 = 3,
    Byte = 99,  // CVM_BYTE
};

std::optional<DataType> DataTypeFromCode(int code);

// The type's name in map files and documents: UINT16, UINT32, INT32,
// FLOAT32, BYTE; and the type so named, spelt exactly so.
std::string_view DataTypeName(DataType type);
std::optional<DataType> DataTypeNamed(std::string_view name);

// Which 16-bit word of a 32-bit value comes first, at the lower address.
// Many devices put the low word first; ours put the high word first.
enum class WordOrder {
    HighFirst,
    LowFirst,
};

// Bytes one value of this type takes on the device.
int ValueBytes(DataType type);

struct Coerced {
    double value;
    bool clipped;
};

// The value as the device would hold it: first as the type represents it
// (integers round to nearest, half away from zero, never to -0; FLOAT32
// rounds to single precision, overflowing to infinity), then clamped to
// [min, max]. Clipped only when that second step changed it. NaN cannot be
// coerced; callers reject it first.
Coerced Coerce(DataType type, double min, double max, double value);

}  // namespace corvane_sim
