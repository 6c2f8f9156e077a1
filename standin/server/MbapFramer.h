#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane_sim {

// One Modbus TCP request as its MBAP header delimits it.
struct MbapFrame {
    std::uint16_t transaction = 0;
    std::uint16_t protocol = 0;
    std::uint8_t unit = 0;
    std::vector<std::uint8_t> pdu;  // function code and data
};

// Cuts a connection's bytes into requests by the MBAP header alone: a
// request of any function, known or not, of any PDU length, takes exactly
// the bytes its header says, and the next one starts after them.
class MbapFramer {
public:
    static constexpr std::size_t kHeaderSize = 7;
    // The length field counts the unit id and the PDU. The protocol's largest
    // request has a 253-byte PDU (length 254); a write of more registers than
    // that allows is still framed up to what its one-byte byte count can say
    // (6 + 255 bytes of PDU), so it is refused and the connection stays in
    // step. A length outside these bounds cannot be a request.
    static constexpr int kMinLength = 2;
    static constexpr int kMaxLength = 1 + 6 + 255;

    enum class Result {
        Frame,     // one more request taken out
        NeedMore,  // nothing whole yet
        Broken,    // a header with an impossible length: nothing after it can be framed
    };

    void Feed(const std::uint8_t* bytes, std::size_t count);
    // Takes the next whole request into `frame`. Once broken, stays broken.
    Result Next(MbapFrame& frame);
    // Bytes received and not yet taken out.
    std::size_t Buffered() const { return buffer_.size() - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    bool broken_ = false;
};

}  // namespace corvane_sim
