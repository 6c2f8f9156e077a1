#include "RequestHandler.h"

namespace corvane_sim {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint8_t kWriteMultipleRegisters = 16;
constexpr int kMaxReadCount = 125;   // 250 bytes of data in the reply
constexpr int kMaxWriteCount = 123;  // 246 bytes of data in the request

using Bytes = std::vector<std::uint8_t>;

int WordAt(const Bytes& pdu, std::size_t at)
{
    return (pdu[at] << 8) | pdu[at + 1];
}

void PutWord(Bytes& out, int value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes ExceptionReply(std::uint8_t function, int exception)
{
    return {static_cast<std::uint8_t>(function | 0x80), static_cast<std::uint8_t>(exception)};
}

Bytes ReadRegisters(RegisterServer& server, const Bytes& pdu)
{
    if (pdu.size() != 5) {
        return ExceptionReply(pdu[0], kIllegalDataValue);
    }
    const int count = WordAt(pdu, 3);
    if (count < 1 || count > kMaxReadCount) {
        return ExceptionReply(pdu[0], kIllegalDataValue);
    }
    const auto result = server.Read(WordAt(pdu, 1), count);
    if (result.exception != kNoException) {
        return ExceptionReply(pdu[0], result.exception);
    }
    Bytes reply{pdu[0], static_cast<std::uint8_t>(2 * count)};
    for (std::uint16_t word : result.words) {
        PutWord(reply, word);
    }
    return reply;
}

Bytes WriteRegister(RegisterServer& server, const Bytes& pdu)
{
    if (pdu.size() != 5) {
        return ExceptionReply(pdu[0], kIllegalDataValue);
    }
    const int exception =
        server.Write(WordAt(pdu, 1), {static_cast<std::uint16_t>(WordAt(pdu, 3))});
    return exception != kNoException ? ExceptionReply(pdu[0], exception) : pdu;
}

Bytes WriteRegisters(RegisterServer& server, const Bytes& pdu)
{
    if (pdu.size() < 6) {
        return ExceptionReply(pdu[0], kIllegalDataValue);
    }
    const int count = WordAt(pdu, 3);
    const std::size_t byteCount = pdu[5];
    if (count < 1 || count > kMaxWriteCount || byteCount != 2 * static_cast<std::size_t>(count) ||
        pdu.size() != 6 + byteCount) {
        return ExceptionReply(pdu[0], kIllegalDataValue);
    }
    std::vector<std::uint16_t> words;
    words.reserve(static_cast<std::size_t>(count));
    for (std::size_t at = 6; at < pdu.size(); at += 2) {
        words.push_back(static_cast<std::uint16_t>(WordAt(pdu, at)));
    }
    const int exception = server.Write(WordAt(pdu, 1), words);
    if (exception != kNoException) {
        return ExceptionReply(pdu[0], exception);
    }
    return Bytes(pdu.begin(), pdu.begin() + 5);  // function, address, count
}

Bytes ReplyPdu(RegisterServer& server, const Bytes& pdu)
{
    switch (pdu[0]) {
    case kReadHoldingRegisters: return ReadRegisters(server, pdu);
    case kWriteSingleRegister: return WriteRegister(server, pdu);
    case kWriteMultipleRegisters: return WriteRegisters(server, pdu);
    default: return ExceptionReply(pdu[0], kIllegalFunction);
    }
}

}  // namespace

bool IsWrite(const MbapFrame& request)
{
    return request.protocol == 0 && !request.pdu.empty() &&
           (request.pdu[0] == kWriteSingleRegister || request.pdu[0] == kWriteMultipleRegisters);
}

std::vector<std::uint8_t> AnswerRequest(RegisterServer& server, const MbapFrame& request)
{
    if (request.protocol != 0 || request.pdu.empty()) {
        return {};
    }
    const Bytes pdu = ReplyPdu(server, request.pdu);
    Bytes reply;
    reply.reserve(MbapFramer::kHeaderSize + pdu.size());
    PutWord(reply, request.transaction);
    PutWord(reply, 0);
    PutWord(reply, static_cast<int>(pdu.size()) + 1);
    reply.push_back(request.unit);
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    return reply;
}

}  // namespace corvane_sim
