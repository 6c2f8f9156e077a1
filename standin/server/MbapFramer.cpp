/*
 * Collects received bytes in one buffer and hands them out as whole requests. Feed() appends;
 * Next() is then called until it stops returning Frame, since one Feed() can complete several
 * requests.
 */
#include "MbapFramer.h"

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

MbapFramer::Result MbapFramer::Next(MbapFrame& frame)
{
    if (broken_) {
        return Result::Broken;
    }
    if (Buffered() < kHeaderSize) {
        return Result::NeedMore;
    }
    const std::uint8_t* header = buffer_.data() + start_;
    auto word = [](const std::uint8_t* at) {
        return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
    };
    const int length = word(header + 4);
    if (length < kMinLength || length > kMaxLength) {
        broken_ = true;
        return Result::Broken;
    }
    // The unit id is counted both in the header size and in the length, hence the minus one:
    // length 6 makes 7 - 1 + 6 = 12 bytes.
    const std::size_t total = kHeaderSize - 1 + static_cast<std::size_t>(length);
    if (Buffered() < total) {
        return Result::NeedMore;
    }
    frame.transaction = word(header);
    frame.protocol = word(header + 2);
    frame.unit = header[6];
    frame.pdu.assign(header + kHeaderSize, header + total);
    start_ += total;
    return Result::Frame;
}

}  // namespace corvane_sim
