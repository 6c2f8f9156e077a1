#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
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

// Which 16-bit word of a 32-bit value comes first, at the lower address.
// Many devices put the low word first; ours put the high word first.
enum class WordOrder {
    HighFirst,
    LowFirst,
};

// A word for a value, as maps and documents write it.
template <typename T>
struct Named {
    std::string_view name;
    T value;
};

inline constexpr Named<DataType> kDataTypeNames[] = {
    {"UINT16", DataType::UInt16},   {"UINT32", DataType::UInt32}, {"INT32", DataType::Int32},
    {"FLOAT32", DataType::Float32}, {"BYTE", DataType::Byte},
};
inline constexpr Named<WordOrder> kWordOrderNames[] = {
    {"high-first", WordOrder::HighFirst},
    {"low-first", WordOrder::LowFirst},
};

template <typename T, std::size_t N>
constexpr std::optional<T> ValueNamed(const Named<T> (&names)[N], std::string_view name)
{
    for (const auto& entry : names) {
        if (entry.name == name) {
            return entry.value;
        }
    }
    return std::nullopt;
}

template <typename T, std::size_t N>
constexpr std::string_view NameOf(const Named<T> (&names)[N], T value)
{
    for (const auto& entry : names) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return "?";
}

// The names in their order, as a choice: "A, B or C".
template <typename T, std::size_t N>
std::string ChoiceOf(const Named<T> (&names)[N])
{
    std::string choice;
    for (std::size_t i = 0; i < N; ++i) {
        choice += i == 0 ? "" : i + 1 == N ? " or " : ", ";
        choice += names[i].name;
    }
    return choice;
}

// The type's name in map files and documents, and the type so named,
// spelt exactly so.
constexpr std::string_view DataTypeName(DataType type)
{
    return NameOf(kDataTypeNames, type);
}

constexpr std::optional<DataType> DataTypeNamed(std::string_view name)
{
    return ValueNamed(kDataTypeNames, name);
}

// Bytes one value of this type takes on the device.
constexpr int ValueBytes(DataType type)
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

struct ValueRange {
    double min;
    double max;
};

// Every value the type holds lies in this range.
constexpr ValueRange TypeRange(DataType type)
{
    switch (type) {
    case DataType::UInt16: return {0, std::numeric_limits<std::uint16_t>::max()};
    case DataType::UInt32: return {0, std::numeric_limits<std::uint32_t>::max()};
    case DataType::Int32:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case DataType::Float32:
        return {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    case DataType::Byte: return {0, std::numeric_limits<std::uint8_t>::max()};
    }
    return {0, 0};
}

// The nearest FLOAT32, as a double; infinity past the largest finite one.
// A constant expression, so compiled-in tables round as parsed ones do.
constexpr double ToFloat32(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway from the largest FLOAT32 to the next power of two: from here
    // on, rounding to nearest gives infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const bool negative = value < 0;
    const double magnitude = negative ? -value : value;
    if (magnitude >= kOverflow) {
        return negative ? -kInfinity : kInfinity;
    }
    if (magnitude > kMax) {
        return negative ? -kMax : kMax;
    }
    // In range, so the conversion only rounds.
    return static_cast<double>(static_cast<float>(value));
}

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
