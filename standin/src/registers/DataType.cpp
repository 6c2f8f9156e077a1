#include "registers/DataType.h"

#include "text/WholeNumbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvane_sim {

std::optional<DataType> DataTypeFromCode(int code)
{
    switch (code) {
    case static_cast<int>(DataType::UInt16):
    case static_cast<int>(DataType::UInt32):
    case static_cast<int>(DataType::Int32):
    case static_cast<int>(DataType::Float32):
    case static_cast<int>(DataType::Byte): return static_cast<DataType>(code);
    default: return std::nullopt;
    }
}

namespace {

constexpr std::array<std::pair<std::string_view, DataType>, 5> kTypeNames{{
    {"UINT16", DataType::UInt16},
    {"UINT32", DataType::UInt32},
    {"INT32", DataType::Int32},
    {"FLOAT32", DataType::Float32},
    {"BYTE", DataType::Byte},
}};

}  // namespace

std::string_view DataTypeName(DataType type)
{
    for (const auto& [name, value] : kTypeNames) {
        if (value == type) {
            return name;
        }
    }
    return "?";
}

std::optional<DataType> DataTypeNamed(std::string_view name)
{
    for (const auto& [typeName, value] : kTypeNames) {
        if (typeName == name) {
            return value;
        }
    }
    return std::nullopt;
}

int ValueBytes(DataType type)
{
    switch (type) {
    case DataType::UInt16: return 2;
    case DataType::UInt32:
    case DataType::Int32:
    case DataType::Float32: return 4;
    case DataType::Byte: return 1;
    }
    return 1;
}

namespace {

// The nearest FLOAT32, as a double; infinity past the largest finite one.
double ToFloat32(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway from the largest FLOAT32 to the next power of two: from here
    // on, rounding to nearest gives infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    const double magnitude = std::fabs(value);
    if (magnitude >= kOverflow) {
        return std::copysign(std::numeric_limits<double>::infinity(), value);
    }
    if (magnitude > kMax) {
        return std::copysign(kMax, value);
    }
    return static_cast<double>(static_cast<float>(value));
}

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
    case DataType::UInt16:
    case DataType::UInt32:
    case DataType::Int32:
    case DataType::Byte: held = ToInteger(value); break;
    }
    const double clamped = std::clamp(held, min, max);
    return {clamped, clamped != held};
}

}  // namespace corvane_sim
