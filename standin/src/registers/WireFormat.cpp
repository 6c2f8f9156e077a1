#include "registers/WireFormat.h"

#include <cstring>

namespace corvane_sim {

std::uint64_t RawBits(DataType type, const RawValue& raw)
{
    const double v = raw.Number();
    switch (type) {
    case DataType::Float32: {
        const float f = static_cast<float>(v);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    case DataType::Float64: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
    case DataType::Int16: return static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    case DataType::Int32: return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    case DataType::Int64: return static_cast<std::uint64_t>(raw.ToInt64());
    case DataType::UInt64: return raw.ToUInt64();
    case DataType::UInt16:
    case DataType::UInt32:
    case DataType::Bool:
    case DataType::Byte: break;
    }
    return static_cast<std::uint64_t>(v);
}

RawValue RawOfBits(DataType type, std::uint64_t bits)
{
    switch (type) {
    case DataType::Float32: {
        const auto narrow = static_cast<std::uint32_t>(bits);
        float f = 0;
        std::memcpy(&f, &narrow, sizeof f);
        return static_cast<double>(f);
    }
    case DataType::Float64: {
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case DataType::Int16:
        return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)));
    case DataType::Int32:
        return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    case DataType::Int64: return RawValue::Whole(static_cast<std::int64_t>(bits));
    case DataType::UInt64: return RawValue::Whole(bits);
    case DataType::UInt16: return static_cast<double>(static_cast<std::uint16_t>(bits));
    case DataType::UInt32: return static_cast<double>(static_cast<std::uint32_t>(bits));
    case DataType::Bool:
    case DataType::Byte: break;
    }
    return static_cast<double>(bits);
}

bool BitOfRaw(DataType type, const RawValue& raw, int bit)
{
    return ((RawBits(type, raw) >> bit) & 1u) != 0;
}

RawValue WithBit(DataType type, const RawValue& raw, int bit, bool on)
{
    const std::uint64_t mask = std::uint64_t{1} << bit;
    const std::uint64_t bits = RawBits(type, raw);
    return RawOfBits(type, on ? bits | mask : bits & ~mask);
}

WordBit WordBitOf(const Register& whole, int bit)
{
    Register one = whole;
    one.count = 1;
    const auto words = ToWords(one, {WithBit(whole.type, 0.0, bit, true)});
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != 0) {
            return {static_cast<int>(i), words[i]};
        }
    }
    return {0, 0};
}

namespace {

std::uint16_t SwappedBytes(std::uint16_t word)
{
    return static_cast<std::uint16_t>((word << 8) | (word >> 8));
}

// The n words of a value, in the order the device has them.
void Split(std::uint64_t bits, int n, ByteOrder order, std::vector<std::uint16_t>& out)
{
    for (int i = 0; i < n; ++i) {
        // ABCD: the most significant word first.
        const int fromTop = SwapsWords(order) ? n - 1 - i : i;
        auto word = static_cast<std::uint16_t>(bits >> (16 * (n - 1 - fromTop)));
        out.push_back(SwapsBytes(order) ? SwappedBytes(word) : word);
    }
}

std::uint64_t Join(const std::uint16_t* words, int n, ByteOrder order)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i) {
        const int fromTop = SwapsWords(order) ? n - 1 - i : i;
        const std::uint16_t word = SwapsBytes(order) ? SwappedBytes(words[i]) : words[i];
        bits |= static_cast<std::uint64_t>(word) << (16 * (n - 1 - fromTop));
    }
    return bits;
}

}  // namespace

std::vector<std::uint16_t> ToWords(const Register& reg, const RawValues& values)
{
    std::vector<std::uint16_t> words;
    words.reserve(static_cast<std::size_t>(reg.Words()));
    if (reg.type == DataType::Byte) {
        for (std::size_t i = 0; i < values.size(); i += 2) {
            const auto high = static_cast<std::uint16_t>(values[i].Number());
            const auto low =
                i + 1 < values.size() ? static_cast<std::uint16_t>(values[i + 1].Number()) : 0;
            words.push_back(static_cast<std::uint16_t>((high << 8) | low));
        }
        return words;
    }
    const int n = ValueBytes(reg.type) / 2;
    for (const RawValue& v : values) {
        Split(RawBits(reg.type, v), n, reg.byteOrder, words);
    }
    return words;
}

RawValues FromWords(const Register& reg, const std::uint16_t* words)
{
    RawValues values;
    values.reserve(static_cast<std::size_t>(reg.count));
    if (reg.type == DataType::Byte) {
        for (int i = 0; i < reg.count; ++i) {
            const std::uint16_t word = words[i / 2];
            values.push_back(static_cast<double>(i % 2 == 0 ? word >> 8 : word & 0xFFu));
        }
        return values;
    }
    const int n = ValueBytes(reg.type) / 2;
    for (int i = 0; i < reg.count; ++i) {
        values.push_back(RawOfBits(reg.type, Join(words + n * i, n, reg.byteOrder)));
    }
    return values;
}

}  // namespace corvane_sim
