#pragma once

#include <cmath>

namespace corvane_sim {

// Rounding done here rather than by libm's round and trunc, so the library
// needs no libm at load time: one less library for every run to map.

// Every double this large is already whole.
inline constexpr double kAllWhole = 0x1p52;

// The whole number towards zero; infinities and NaN as they are.
inline double TowardZero(double value)
{
    if (!(std::fabs(value) < kAllWhole)) {
        return value;
    }
    return std::copysign(static_cast<double>(static_cast<long long>(value)), value);
}

// The nearest whole number, halves away from zero.
inline double RoundHalfAway(double value)
{
    const double whole = TowardZero(value);
    // Exact: below 2^52 the fraction a double holds is itself a double.
    return std::fabs(value - whole) >= 0.5 ? whole + std::copysign(1.0, value) : whole;
}

inline bool IsWhole(double value)
{
    // TowardZero's test, without its sign: -0.5 is no more whole than 0.5.
    if (!(std::fabs(value) < kAllWhole)) {
        return std::isfinite(value);
    }
    return value == static_cast<double>(static_cast<long long>(value));
}

}  // namespace corvane_sim
