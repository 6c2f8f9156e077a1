#include "RequestHandler.h"

namespace corvane_sim {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint8_t kWriteMultipleRegisters = 16;
constexpr int kMaxReadCount = 125;   // 250 bytes of data in the reply
constexpr int kMaxWriteCount = 123;  // 246 bytes of data in the request

using Bytes = std::vector<std::uint8_t>;

int wordAt(const Bytes& pdu, std::size_t at) {
    return (pdu[at] << 8) | pdu[at + 1];
}

void putWord(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes exceptionReply(std::uint8_t function, int exception) {
    return {static_cast<std::uint8_t>(function | 0x80), static_cast<std::uint8_t>(exception)};
}

Bytes readRegisters(RegisterServer& server, const Bytes& pdu) {
    if (pdu.size() != 5) {
        return exceptionReply(pdu[0], kIllegalDataValue);
    }
    const int count = wordAt(pdu, 3);
    if (count < 1 || count > kMaxReadCount) {
        return exceptionReply(pdu[0], kIllegalDataValue);
    }
    const auto result = server.read(wordAt(pdu, 1), count);
    if (result.exception != kNoException) {
        return exceptionReply(pdu[0], result.exception);
    }
    Bytes reply{pdu[0], static_cast<std::uint8_t>(2 * count)};
    for (std::uint16_t word : result.words) {
        putWord(reply, word);
    }
    return reply;
}

Bytes writeRegister(RegisterServer& server, const Bytes& pdu) {
    if (pdu.size() != 5) {
        return exceptionReply(pdu[0], kIllegalDataValue);
    }
    const int exception =
        server.write(wordAt(pdu, 1), {static_cast<std::uint16_t>(wordAt(pdu, 3))});
    return exception != kNoException ? exceptionReply(pdu[0], exception) : pdu;
}

Bytes writeRegisters(RegisterServer& server, const Bytes& pdu) {
    if (pdu.size() < 6) {
        return exceptionReply(pdu[0], kIllegalDataValue);
    }
    const int count = wordAt(pdu, 3);
    const std::size_t byteCount = pdu[5];
    if (count < 1 || count > kMaxWriteCount || byteCount != 2 * static_cast<std::size_t>(count) ||
        pdu.size() != 6 + byteCount) {
        return exceptionReply(pdu[0], kIllegalDataValue);
    }
    std::vector<std::uint16_t> words;
    words.reserve(static_cast<std::size_t>(count));
    for (std::size_t at = 6; at < pdu.size(); at += 2) {
        words.push_back(static_cast<std::uint16_t>(wordAt(pdu, at)));
    }
    const int exception = server.write(wordAt(pdu, 1), words);
    if (exception != kNoException) {
        return exceptionReply(pdu[0], exception);
    }
    return Bytes(pdu.begin(), pdu.begin() + 5);  // function, address, count
}

Bytes replyPdu(RegisterServer& server, const Bytes& pdu) {
    switch (pdu[0]) {
        case kReadHoldingRegisters:
            return readRegisters(server, pdu);
        case kWriteSingleRegister:
            return writeRegister(server, pdu);
        case kWriteMultipleRegisters:
            return writeRegisters(server, pdu);
        default:
            return exceptionReply(pdu[0], kIllegalFunction);
    }
}

}  // namespace

std::vector<std::uint8_t> answerRequest(RegisterServer& server, const MbapFrame& request) {
    if (request.protocol != 0 || request.pdu.empty()) {
        return {};
    }
    const Bytes pdu = replyPdu(server, request.pdu);
    Bytes reply;
    reply.reserve(MbapFramer::kHeaderSize + pdu.size());
    putWord(reply, request.transaction);
    putWord(reply, 0);
    putWord(reply, static_cast<int>(pdu.size()) + 1);
    reply.push_back(request.unit);
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    return reply;
}

}  // namespace corvane_sim
