#pragma once

#include "registers/RawValue.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// Data type codes callers pass to CVM_eReadAddress and CVM_eAddresses.
// Addresses count 16-bit words, as on the wire: the 16-bit types take one
// address, the 32-bit types two, the 64-bit types four. A BYTE register holds
// several bytes at one address. BOOL is one bit: a coil, a discrete input or
// one bit of a 16-bit register.
enum class DataType : std::uint8_t {
    UInt16 = 0,
    UInt32 = 1,
    Int32 = 2,
    Float32 = 3,
    Int16 = 4,
    Int64 = 5,
    UInt64 = 6,
    Float64 = 7,
    Bool = 8,
    Byte = 99,  // CVM_BYTE
};

std::optional<DataType> DataTypeFromCode(int code);

// Where a multi-byte value's bytes sit in its words, as the letters of its
// big-endian bytes name it: ABCD is Modbus's own order (high word first,
// high byte first); CDAB puts the low word first; BADC swaps the bytes of
// each word; DCBA does both. For 64-bit values the same two swaps apply
// across four words, and a 16-bit value only swaps its bytes or not.
enum class ByteOrder : std::uint8_t {
    ABCD,
    CDAB,
    BADC,
    DCBA,
};

constexpr bool SwapsWords(ByteOrder order)
{
    return order == ByteOrder::CDAB || order == ByteOrder::DCBA;
}
constexpr bool SwapsBytes(ByteOrder order)
{
    return order == ByteOrder::BADC || order == ByteOrder::DCBA;
}

// The Modbus table a register is in. Input registers and discrete inputs
// are read-only; coils and discrete inputs hold one bit each.
enum class RegisterKind : std::uint8_t {
    Holding,
    Input,
    Coil,
    Discrete,
};

constexpr bool IsBitKind(RegisterKind kind)
{
    return kind == RegisterKind::Coil || kind == RegisterKind::Discrete;
}
constexpr bool IsReadOnlyKind(RegisterKind kind)
{
    return kind == RegisterKind::Input || kind == RegisterKind::Discrete;
}

// The function a write goes out as: some devices take only one of 06 and 16
// (05 and 15 for coils).
enum class WriteFunction : std::uint8_t {
    Single,
    Multiple,
};

// A word for a value, as maps and documents write it.
template <typename T>
struct Named {
    std::string_view name;
    T value;
};

inline constexpr Named<DataType> kDataTypeNames[] = {
    {"UINT16", DataType::UInt16},   {"INT16", DataType::Int16},     {"UINT32", DataType::UInt32},
    {"INT32", DataType::Int32},     {"UINT64", DataType::UInt64},   {"INT64", DataType::Int64},
    {"FLOAT32", DataType::Float32}, {"FLOAT64", DataType::Float64}, {"BOOL", DataType::Bool},
    {"BYTE", DataType::Byte},
};
// The `order` column. AB and BA are the 16-bit spellings.
inline constexpr Named<ByteOrder> kByteOrderNames[] = {
    {"ABCD", ByteOrder::ABCD}, {"CDAB", ByteOrder::CDAB}, {"BADC", ByteOrder::BADC},
    {"DCBA", ByteOrder::DCBA}, {"AB", ByteOrder::ABCD},   {"BA", ByteOrder::BADC},
};
// The older `word_order` column, which knew only the word swap.
inline constexpr Named<ByteOrder> kWordOrderNames[] = {
    {"high-first", ByteOrder::ABCD},
    {"low-first", ByteOrder::CDAB},
};
inline constexpr Named<RegisterKind> kRegisterKindNames[] = {
    {"holding", RegisterKind::Holding},
    {"input", RegisterKind::Input},
    {"coil", RegisterKind::Coil},
    {"discrete", RegisterKind::Discrete},
};
inline constexpr Named<WriteFunction> kWriteFunctionNames[] = {
    {"single", WriteFunction::Single},
    {"multiple", WriteFunction::Multiple},
};

// What the `order` column's value means on a type: a 16-bit value has no
// word order, so CDAB is AB there and DCBA is BA.
constexpr ByteOrder OrderOnType(std::optional<DataType> type, ByteOrder order)
{
    const bool oneWord =
        type && (*type == DataType::UInt16 || *type == DataType::Int16 || *type == DataType::Bool);
    if (oneWord && SwapsWords(order)) {
        return SwapsBytes(order) ? ByteOrder::BADC : ByteOrder::ABCD;
    }
    return order;
}

// Where a data sheet's register number puts a register: 1-9999 coils,
// 10001-19999 discrete inputs, 30001-39999 input registers and 40001-49999
// holding registers, or in six digits 000001-065536, 100001-165536,
// 300001-365536 and 400001-465536; the address counts from 0.
struct NumberedPlace {
    RegisterKind kind;
    int address;
};

constexpr std::optional<NumberedPlace> PlaceOfRegisterNumber(std::string_view text)
{
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    const bool sixDigits = text.size() == 6;
    const int block = sixDigits ? 100000 : 10000;
    const int offset = number % block;
    if (offset < 1 || offset > (sixDigits ? 65536 : 9999)) {
        return std::nullopt;
    }
    switch (number / block) {
    case 0: return NumberedPlace{RegisterKind::Coil, offset - 1};
    case 1: return NumberedPlace{RegisterKind::Discrete, offset - 1};
    case 3: return NumberedPlace{RegisterKind::Input, offset - 1};
    case 4: return NumberedPlace{RegisterKind::Holding, offset - 1};
    default: return std::nullopt;
    }
}

// The number a data sheet gives the register at `address` of `kind`, the
// one PlaceOfRegisterNumber() reads back: five digits where they reach,
// six past them (010000, 310000).
std::string RegisterNumberOf(RegisterKind kind, int address);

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

// The type's name in map files and documents.
constexpr std::string_view DataTypeName(DataType type)
{
    return NameOf(kDataTypeNames, type);
}

// Bytes one value of this type takes on the device.
constexpr int ValueBytes(DataType type)
{
    switch (type) {
    case DataType::UInt16:
    case DataType::Int16:
    case DataType::Bool: return 2;  // a bit, in the one word or address it takes
    case DataType::UInt32:
    case DataType::Int32:
    case DataType::Float32: return 4;
    case DataType::Int64:
    case DataType::UInt64:
    case DataType::Float64: return 8;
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
    case DataType::Int16:
        return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    // No double is 2^63 - 1 or 2^64 - 1: the limit is the double it rounds
    // to, and a raw value there is held as the limit itself (Coerce).
    case DataType::Int64: return {-0x1p63, 0x1p63};
    case DataType::UInt64: return {0, 0x1p64};
    case DataType::Float64:
        return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    case DataType::Bool: return {0, 1};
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
    RawValue value;
    bool clipped;
};

// The value as the device would hold it: first as the type represents it
// (integers round to nearest, half away from zero, never to -0; FLOAT32
// rounds to single precision, overflowing to infinity; FLOAT64 is kept as
// it is), then clamped to [min, max] and to what the type holds (a 64-bit
// integer's whole numbers past 2^53 exactly). Clipped only when that second
// step changed it. NaN cannot be coerced; callers reject it first.
Coerced Coerce(DataType type, double min, double max, const RawValue& value);

}  // namespace corvane_sim
