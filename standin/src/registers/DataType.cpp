#include "registers/DataType.h"

#include "text/WholeNumbers.h"

#include <algorithm>
#include <cstdio>

namespace corvane_sim {

std::string RegisterNumberOf(RegisterKind kind, int address)
{
    const int block = kind == RegisterKind::Coil       ? 0
                      : kind == RegisterKind::Discrete ? 1
                      : kind == RegisterKind::Input    ? 3
                                                       : 4;
    const bool sixDigits = address >= 9999;
    char text[16];
    std::snprintf(text, sizeof text, sixDigits ? "%06d" : "%d",
                  block * (sixDigits ? 100000 : 10000) + address + 1);
    return text;
}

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

namespace {

// A 64-bit integer type's value: `rounded` (a whole number or a bound)
// clamped to [min, max], then to the type's own limits.
Coerced CoerceWhole(DataType type, double min, double max, const RawValue& rounded)
{
    const RawValue* bound = nullptr;
    RawValue minimum(min);
    RawValue maximum(max);
    if (rounded.CompareTo(min) < 0) {
        bound = &minimum;
    } else if (rounded.CompareTo(max) > 0) {
        bound = &maximum;
    }
    const RawValue& clamped = bound != nullptr ? *bound : rounded;
    const RawValue held = type == DataType::Int64 ? RawValue::Whole(clamped.ToInt64())
                                                  : RawValue::Whole(clamped.ToUInt64());
    return {held, bound != nullptr || held != rounded};
}

}  // namespace

Coerced Coerce(DataType type, double min, double max, const RawValue& value)
{
    // What the type holds first, then the range: a value that rounds into
    // range is not clipped. Ranges' bounds are values their type holds.
    double held = value.Number();
    switch (type) {
    case DataType::Float32: held = ToFloat32(held); break;
    case DataType::Float64: break;
    case DataType::Int64:
    case DataType::UInt64:
        return CoerceWhole(type, min, max,
                           value.IsBeyondDouble() ? value : RawValue(ToInteger(held)));
    case DataType::UInt16:
    case DataType::Int16:
    case DataType::UInt32:
    case DataType::Int32:
    case DataType::Bool:
    case DataType::Byte: held = ToInteger(held); break;
    }
    const double clamped = std::clamp(held, min, max);
    return {clamped, clamped != held};
}

}  // namespace corvane_sim
