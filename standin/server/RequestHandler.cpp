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

void Append(Bytes& out, const Bytes& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads are most of the traffic: their reply is made in place, with no
// buffer of its own.
void ReadRegisters(RegisterServer& server, const Bytes& pdu, Bytes& out)
{
    if (pdu.size() != 5) {
        Append(out, ExceptionReply(pdu[0], kIllegalDataValue));
        return;
    }
    const int count = WordAt(pdu, 3);
    if (count < 1 || count > kMaxReadCount) {
        Append(out, ExceptionReply(pdu[0], kIllegalDataValue));
        return;
    }
    const std::size_t start = out.size();
    out.push_back(pdu[0]);
    out.push_back(static_cast<std::uint8_t>(2 * count));
    if (const int exception = server.Read(WordAt(pdu, 1), count, out); exception != kNoException) {
        out.resize(start);
        Append(out, ExceptionReply(pdu[0], exception));
    }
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

void AppendReplyPdu(RegisterServer& server, const Bytes& pdu, Bytes& out)
{
    switch (pdu[0]) {
    case kReadHoldingRegisters: ReadRegisters(server, pdu, out); return;
    case kWriteSingleRegister: Append(out, WriteRegister(server, pdu)); return;
    case kWriteMultipleRegisters: Append(out, WriteRegisters(server, pdu)); return;
    default: Append(out, ExceptionReply(pdu[0], kIllegalFunction));
    }
}

}  // namespace

bool IsWrite(const MbapFrame& request)
{
    return request.protocol == 0 && !request.pdu.empty() &&
           (request.pdu[0] == kWriteSingleRegister || request.pdu[0] == kWriteMultipleRegisters);
}

void AnswerRequest(RegisterServer& server, const MbapFrame& request, std::vector<std::uint8_t>& out)
{
    if (request.protocol != 0 || request.pdu.empty()) {
        return;
    }
    const std::size_t start = out.size();
    PutWord(out, request.transaction);
    PutWord(out, 0);
    PutWord(out, 0);  // the length, once the PDU is there
    out.push_back(request.unit);
    AppendReplyPdu(server, request.pdu, out);
    const auto length = out.size() - start - (MbapFramer::kHeaderSize - 1);
    out[start + 4] = static_cast<std::uint8_t>(length >> 8);
    out[start + 5] = static_cast<std::uint8_t>(length);
}

std::vector<std::uint8_t> AnswerRequest(RegisterServer& server, const MbapFrame& request)
{
    std::vector<std::uint8_t> reply;
    AnswerRequest(server, request, reply);
    return reply;
}

}  // namespace corvane_sim
