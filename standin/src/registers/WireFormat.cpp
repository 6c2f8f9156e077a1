#include "registers/WireFormat.h"

#include <cstring>

namespace corvane_sim {

namespace {

std::uint32_t Join(const std::uint16_t* words, WordOrder order)
{
    const bool highFirst = order == WordOrder::HighFirst;
    return (static_cast<std::uint32_t>(words[highFirst ? 0 : 1]) << 16) | words[highFirst ? 1 : 0];
}

void Split(std::uint32_t value, WordOrder order, std::vector<std::uint16_t>& out)
{
    const auto high = static_cast<std::uint16_t>(value >> 16);
    const auto low = static_cast<std::uint16_t>(value & 0xFFFFu);
    out.push_back(order == WordOrder::HighFirst ? high : low);
    out.push_back(order == WordOrder::HighFirst ? low : high);
}

}  // namespace

std::vector<std::uint16_t> ToWords(const Register& reg, const std::vector<double>& values)
{
    std::vector<std::uint16_t> words;
    words.reserve(static_cast<std::size_t>(reg.Words()));
    switch (reg.type) {
    case DataType::UInt16:
        for (double v : values) {
            words.push_back(static_cast<std::uint16_t>(v));
        }
        break;
    case DataType::UInt32:
        for (double v : values) {
            Split(static_cast<std::uint32_t>(v), reg.wordOrder, words);
        }
        break;
    case DataType::Int32:
        for (double v : values) {
            Split(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), reg.wordOrder, words);
        }
        break;
    case DataType::Float32:
        for (double v : values) {
            const float f = static_cast<float>(v);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &f, sizeof bits);
            Split(bits, reg.wordOrder, words);
        }
        break;
    case DataType::Byte:
        for (std::size_t i = 0; i < values.size(); i += 2) {
            const auto high = static_cast<std::uint16_t>(values[i]);
            const auto low = i + 1 < values.size() ? static_cast<std::uint16_t>(values[i + 1]) : 0;
            words.push_back(static_cast<std::uint16_t>((high << 8) | low));
        }
        break;
    }
    return words;
}

std::vector<double> FromWords(const Register& reg, const std::uint16_t* words)
{
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(reg.count));
    for (int i = 0; i < reg.count; ++i) {
        switch (reg.type) {
        case DataType::UInt16: values.push_back(words[i]); break;
        case DataType::UInt32: values.push_back(Join(words + 2 * i, reg.wordOrder)); break;
        case DataType::Int32:
            values.push_back(static_cast<std::int32_t>(Join(words + 2 * i, reg.wordOrder)));
            break;
        case DataType::Float32: {
            const std::uint32_t bits = Join(words + 2 * i, reg.wordOrder);
            float f = 0;
            std::memcpy(&f, &bits, sizeof f);
            values.push_back(f);
            break;
        }
        case DataType::Byte: {
            const std::uint16_t word = words[i / 2];
            values.push_back(i % 2 == 0 ? word >> 8 : word & 0xFFu);
            break;
        }
        }
    }
    return values;
}

}  // namespace corvane_sim
