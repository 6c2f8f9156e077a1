/*
 * Turns integer codes into DataType values, gives the bytes one value of each type takes, and fits
 * a number to a register's type and range.
 */
#include "DataType.h"

#include <algorithm>
#include <cmath>

namespace corvane_sim {

// Checks the code against the known enumerators before the cast, so any other number comes back
// empty instead of as a DataType without a meaning.
std::optional<DataType> dataTypeFromCode(int code) {
    switch (code) {
        case static_cast<int>(DataType::UInt16):
        case static_cast<int>(DataType::UInt32):
        case static_cast<int>(DataType::Int32):
        case static_cast<int>(DataType::Float32):
        case static_cast<int>(DataType::Byte):
            return static_cast<DataType>(code);
        default:
            return std::nullopt;
    }
}

int valueBytes(DataType type) {
    switch (type) {
        case DataType::UInt16:
            return 2;
        case DataType::UInt32:
        case DataType::Int32:
        case DataType::Float32:
            return 4;
        case DataType::Byte:
            return 1;
    }
    return 1;
}

// Clamps first, then rounds to the type. The flag reports the clamp alone: in a UInt16 range of 0
// to 10, 12 gives {10, true} but 2.6 gives {3, false}.
Coerced coerce(DataType type, double min, double max, double value) {
    const double clamped = std::clamp(value, min, max);
    const bool clipped = clamped != value;
    switch (type) {
        case DataType::Float32:
            return {static_cast<double>(static_cast<float>(clamped)), clipped};
        case DataType::UInt16:
        case DataType::UInt32:
        case DataType::Int32:
        case DataType::Byte:
            // Ranges of integer registers have whole-number bounds, so
            // rounding cannot leave [min, max].
            return {std::round(clamped), clipped};
    }
    return {clamped, clipped};
}

}  // namespace corvane_sim
