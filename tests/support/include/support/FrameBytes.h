// Building Modbus TCP frames byte by byte, for tests that send or parse them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace support {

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

// The 7-byte header: transaction, protocol, the length field as given, unit.
inline Bytes Header(int transaction, int protocol, int length, int unit)
{
    return Join(
        {Word(transaction), Word(protocol), Word(length), {static_cast<std::uint8_t>(unit)}});
}

// A whole frame with the header's length field given as is.
inline Bytes FrameWithLength(int transaction, int protocol, int length, int unit, const Bytes& pdu)
{
    return Join({Header(transaction, protocol, length, unit), pdu});
}

// A frame as a client should send it: protocol 0 unless given, length of unit and PDU.
inline Bytes Frame(int transaction, int unit, const Bytes& pdu, int protocol = 0)
{
    return FrameWithLength(transaction, protocol, static_cast<int>(pdu.size()) + 1, unit, pdu);
}

// Request PDUs: read holding registers (3), write multiple registers (16)
// with its byte count and data as given.
inline Bytes ReadRequest(int address, int count)
{
    return Join({{0x03}, Word(address), Word(count)});
}

inline Bytes WriteMultipleRequest(int address, int count, int byteCount, const Bytes& data)
{
    return Join({{0x10}, Word(address), Word(count), {static_cast<std::uint8_t>(byteCount)}, data});
}

// An exception reply's PDU: the function code as sent back (its high bit set), and
// the exception code.
inline Bytes ExceptionReply(int function, int code)
{
    return {static_cast<std::uint8_t>(function), static_cast<std::uint8_t>(code)};
}

}  // namespace support
