#include "registers/DataType.h"

#include "text/WholeNumbers.h"

#include <algorithm>

namespace corvane_sim {

std::optional<DataType> DataTypeFromCode(int code)
{
    switch (code) {
    case static_cast<int>(DataType::UInt16):
    case static_cast<int>(DataType::UInt32):
    case static_cast<int>(DataType::Int32):
    case static_cast<int>(DataType::Float32):
    case static_cast<int>(DataType::Int16):
    case static_cast<int>(DataType::Int64):
    case static_cast<int>(DataType::UInt64):
    case static_cast<int>(DataType::Float64):
    case static_cast<int>(DataType::Bool):
    case static_cast<int>(DataType::Byte): return static_cast<DataType>(code);
    default: return std::nullopt;
    }
}

namespace {

double ToInteger(double value)
{
    const double rounded = RoundHalfAway(value);
    // Integers have no negative zero: -0.4 is stored, and read back, as 0.
    return rounded == 0 ? 0.0 : rounded;
}

}  // namespace

Coerced Coerce(DataType type, double min, double max, double value)
{
    // What the type holds first, then the range: a value that rounds into
    // range is not clipped. Ranges' bounds are values their type holds.
    double held = value;
    switch (type) {
    case DataType::Float32: held = ToFloat32(value); break;
    case DataType::Float64: break;
    case DataType::UInt16:
    case DataType::Int16:
    case DataType::UInt32:
    case DataType::Int32:
    case DataType::Int64:
    case DataType::UInt64:
    case DataType::Bool:
    case DataType::Byte: held = ToInteger(value); break;
    }
    const double clamped = std::clamp(held, min, max);
    return {clamped, clamped != held};
}

}  // namespace corvane_sim
