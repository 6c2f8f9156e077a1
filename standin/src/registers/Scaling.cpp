#include "registers/Scaling.h"

#include "text/WholeNumbers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace corvane_sim {

namespace {

constexpr int kLargestExponent = 10;

// 10^n, exactly: every power of ten to 10^22 is a double.
double PowerOfTen(int n)
{
    double power = 1;
    for (int i = 0; i < n; ++i) {
        power *= 10;
    }
    return power;
}

bool IsInteger(DataType type)
{
    return type != DataType::Float32 && type != DataType::Float64;
}

// The raw number, not yet what the type holds, that gives `value`.
double RawNumber(const Scaling& scaling, double value)
{
    const double unshifted = value - scaling.offset;
    return scaling.divisor != 1 ? unshifted * scaling.divisor : unshifted / scaling.multiplier;
}

// Rounding error a bound computed through the scale may carry: 0.3 / 0.1
// is 2.9999999999999996, and 3 is meant.
double Slack(double x)
{
    return 1e-9 * std::max(1.0, std::fabs(x));
}

double Floor(double x)
{
    const double whole = TowardZero(x);
    return whole > x ? whole - 1 : whole;
}

double Ceil(double x)
{
    const double whole = TowardZero(x);
    return whole < x ? whole + 1 : whole;
}

// The next FLOAT32 from `f`, down or up (f finite).
float NextFloat32(float f, bool down)
{
    if (f == 0) {
        const float least = std::numeric_limits<float>::denorm_min();
        return down ? -least : least;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    const bool growing = (f > 0) != down;
    bits = growing ? bits + 1 : bits - 1;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The FLOAT32 nearest `x` on the inner side of a bound (x within its range).
double Float32Inside(double x, bool lower)
{
    float f = static_cast<float>(x);
    if (lower ? f < x : f > x) {
        f = NextFloat32(f, !lower);
    }
    return f;
}

}  // namespace

Scaling ScalingBy(double scale, double offset)
{
    Scaling scaling;
    scaling.offset = offset;
    const double inverse = 1 / scale;
    if (std::fabs(inverse) > 1 && IsWhole(inverse)) {
        scaling.divisor = inverse;
    } else {
        scaling.multiplier = scale;
    }
    return scaling;
}

std::optional<Scaling> ConstantScaling(const Register& reg)
{
    if (!reg.ScaleRegister().empty() || !std::isfinite(reg.scale) || reg.scale == 0) {
        return std::nullopt;
    }
    return ScalingBy(reg.scale, reg.offset);
}

Scaling PowerOfTenScaling(int exponent, double offset)
{
    Scaling scaling;
    scaling.offset = offset;
    if (exponent < 0) {
        scaling.divisor = PowerOfTen(-exponent);
    } else {
        scaling.multiplier = PowerOfTen(exponent);
    }
    return scaling;
}

std::optional<int> ScaleExponent(double value)
{
    if (!IsWhole(value) || value < -kLargestExponent || value > kLargestExponent) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

double ValueOfRaw(const Register& reg, const Scaling& scaling, const RawValue& rawValue)
{
    const double raw = rawValue.Number();
    if (!reg.Scaled()) {
        return raw;
    }
    const double scaled = scaling.divisor != 1 ? raw / scaling.divisor : raw * scaling.multiplier;
    return scaled + scaling.offset;
}

ValueRange RawRange(const Register& reg, const Scaling& scaling)
{
    if (!reg.Scaled()) {
        return {reg.min, reg.max};
    }
    const double a = RawNumber(scaling, reg.min);
    const double b = RawNumber(scaling, reg.max);
    const ValueRange type = TypeRange(reg.type);
    // A negative scale turns the range round.
    double lo = std::clamp(std::min(a, b), type.min, type.max);
    double hi = std::clamp(std::max(a, b), type.min, type.max);
    if (IsInteger(reg.type)) {
        lo = std::max(Ceil(lo - Slack(lo)), type.min);
        hi = std::min(Floor(hi + Slack(hi)), type.max);
        if (lo > hi) {
            // No grid point lies within: the nearest one to the range.
            lo = hi = std::clamp(RoundHalfAway((a + b) / 2), type.min, type.max);
        }
    } else if (reg.type == DataType::Float32) {
        lo = Float32Inside(lo, true);
        hi = Float32Inside(hi, false);
    }
    return {lo, hi};
}

ValueRange RawRange(const Register& reg)
{
    const auto scaling = ConstantScaling(reg);
    return scaling ? RawRange(reg, *scaling) : TypeRange(reg.type);
}

Coerced RawOfValue(const Register& reg, const Scaling& scaling, double value)
{
    const ValueRange raw = RawRange(reg, scaling);
    const double number = reg.Scaled() ? RawNumber(scaling, value) : value;
    return Coerce(reg.type, raw.min, raw.max, number);
}

}  // namespace corvane_sim
