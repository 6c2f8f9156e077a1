#pragma once

#include "registers/Register.h"

#include <optional>

namespace corvane_sim {

// How a register's raw values become its values: raw × multiplier + offset,
// or raw ÷ divisor + offset where the scale is one over a whole number, so
// that 213 at a scale of 0.1 is 21.3 as the user writes it, and 21.3
// written is 213, not 212.99999999999997.
struct Scaling {
    double multiplier = 1;
    double divisor = 1;
    double offset = 0;
};

// A constant scale and offset.
Scaling ScalingBy(double scale, double offset);
// The register's own scale and offset; nothing for a scale of 0 or one
// not finite, which no value converts back through (maps refuse them), or
// for a register scaled by another register.
std::optional<Scaling> ConstantScaling(const Register& reg);
// 10^exponent and an offset.
Scaling PowerOfTenScaling(int exponent, double offset);
// The exponent a scale-factor register's value names: a whole number from
// -10 to 10, or nothing.
std::optional<int> ScaleExponent(double value);

// The value a raw value of `reg` means. An unscaled register's value is its
// raw value exactly (a FLOAT32's -0 included).
double ValueOfRaw(const Register& reg, const Scaling& scaling, const RawValue& raw);

// The raw values the type holds whose values lie within [min, max]. For an
// integer type, the whole numbers from the first to the last one inside
// (a bound that is a grid point up to rounding error counts as one); for
// FLOAT32, the single-precision numbers inside. An unscaled register's is
// [min, max] itself.
ValueRange RawRange(const Register& reg, const Scaling& scaling);
// The same where the scaling is not known: a register scaled by another
// register's power of ten may hold any raw value its type holds.
ValueRange RawRange(const Register& reg);

// A value written, as the raw value the device is to hold: converted back,
// made what the type holds (rounded to the scale's grid), then clamped to
// RawRange. Clipped only when that clamp changed it, as for unscaled
// registers: a value that rounds onto a limit is no warning. NaN cannot be
// converted; callers reject it first.
Coerced RawOfValue(const Register& reg, const Scaling& scaling, double value);

}  // namespace corvane_sim
