// Building Modbus TCP frames byte by byte, for tests that send or parse them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace modbus_test {

using Bytes = std::vector<std::uint8_t>;

// A 16-bit field, high byte first as on the wire.
inline Bytes Word(int value)
{
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// An MBAP header with each field as given, the length too.
inline Bytes Header(int transaction, int protocol, int length, int unit)
{
    return Join(
        {Word(transaction), Word(protocol), Word(length), {static_cast<std::uint8_t>(unit)}});
}

}  // namespace modbus_test
