#pragma once

#include "modbus/protocol/Pdu.h"
#include "modbus/protocol/Words.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Modbus over TCP: each PDU goes in an ADU that starts with the 7-byte MBAP
// header: transaction id, protocol id, the length of what follows the
// length field (the unit id and the PDU), unit id.
namespace corvane_sim {

inline constexpr std::size_t kMbapHeaderBytes = 7;
inline constexpr std::size_t kMbapBytesUpToLength = 6;
inline constexpr std::uint16_t kModbusProtocolId = 0;
// A header and the largest PDU.
inline constexpr std::size_t kMaxTcpAduBytes = kMbapHeaderBytes + kMaxPduBytes;

struct MbapHeader {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint16_t length = 0;
    std::uint8_t unit = 0;
};

inline MbapHeader MbapHeaderAt(const std::uint8_t* bytes)
{
    return {WordAt(bytes), WordAt(bytes + 2), WordAt(bytes + 4), bytes[6]};
}

// The size of the whole ADU whose header has this length field.
inline std::size_t TcpAduBytes(std::uint16_t length)
{
    return kMbapBytesUpToLength + length;
}

// Starts an ADU at the end of `out`: its header, of protocol 0, with the
// length left for EndTcpAdu() to set once the PDU follows. Returns where
// the ADU starts.
inline std::size_t BeginTcpAdu(std::vector<std::uint8_t>& out, std::uint16_t transaction,
                               std::uint8_t unit)
{
    const std::size_t start = out.size();
    AppendWord(out, transaction);
    AppendWord(out, kModbusProtocolId);
    AppendWord(out, 0);
    out.push_back(unit);
    return start;
}

inline void EndTcpAdu(std::vector<std::uint8_t>& out, std::size_t start)
{
    SetWordAt(&out[start + 4], static_cast<unsigned>(out.size() - start - kMbapBytesUpToLength));
}

// One ADU as a peer sent it, its header's fields and the PDU it carries.
struct TcpAdu {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint8_t unit = 0;
    std::vector<std::uint8_t> pdu;
};

// Cuts a connection's bytes into ADUs by their headers alone: one of any
// function, known or not, of any PDU length, takes exactly the bytes its
// header says, and the next one starts after them.
class MbapFramer {
public:
    // The length field counts the unit id and the PDU. The largest PDU
    // makes a length of 254; a write of more registers than that allows is
    // still framed up to what its one-byte byte count can say (6 + 255
    // bytes of PDU), so it is refused and the connection stays in step. A
    // length outside these bounds cannot be a request.
    static constexpr int kMinLength = 2;
    static constexpr int kMaxLength = 1 + 6 + 255;

    enum class Result {
        Adu,       // one more taken out
        NeedMore,  // nothing whole yet
        Broken,    // a header with an impossible length: nothing after it can be framed
    };

    void Feed(const std::uint8_t* bytes, std::size_t count);
    // Takes the next whole ADU into `adu`. Once broken, stays broken.
    Result Next(TcpAdu& adu);
    // Bytes received and not yet taken out.
    std::size_t Buffered() const { return buffer_.size() - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace corvane_sim
