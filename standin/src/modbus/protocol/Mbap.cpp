/*
 * Cuts received bytes into ADUs, however they were split on arrival. Feed() appends bytes and
 * Next() takes out one ADU at a time, so callers repeat Next() until it returns something other
 * than Adu. An incomplete ADU stays buffered for the next Feed().
 */
#include "modbus/protocol/Mbap.h"

namespace corvane_sim {

void MbapFramer::Feed(const std::uint8_t* bytes, std::size_t count)
{
    // What was taken out goes before the buffer grows again.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

MbapFramer::Result MbapFramer::Next(TcpAdu& adu)
{
    if (broken_) {
        return Result::Broken;
    }
    if (Buffered() < kMbapHeaderBytes) {
        return Result::NeedMore;
    }
    const std::uint8_t* bytes = buffer_.data() + start_;
    const MbapHeader header = MbapHeaderAt(bytes);
    if (header.length < kMinLength || header.length > kMaxLength) {
        broken_ = true;
        return Result::Broken;
    }
    // A length of 6 makes 12 bytes: 7 of header and 5 of PDU.
    const std::size_t total = TcpAduBytes(header.length);
    if (Buffered() < total) {
        return Result::NeedMore;
    }
    adu.transaction = header.transaction;
    adu.protocol = header.protocol;
    adu.unit = header.unit;
    adu.pdu.assign(bytes + kMbapHeaderBytes, bytes + total);
    // Only the offset moves; Feed() does the erasing, once for all the ADUs taken.
    start_ += total;
    return Result::Adu;
}

}  // namespace corvane_sim
