#include "modbus/protocol/Pdu.h"

#include "modbus/protocol/Words.h"

#include <algorithm>

namespace corvane_sim {

namespace {

// Function code, address, and a count or a value.
constexpr std::size_t kFixedRequestBytes = 5;
// The same, then the byte count.
constexpr std::size_t kMultipleWriteHeadBytes = 6;
// A write's reply repeats its request's address and value or count.
constexpr std::size_t kWriteReplyBytes = 5;

void AppendHead(std::vector<std::uint8_t>& out, std::uint8_t function, int address, int word)
{
    out.push_back(function);
    AppendWord(out, static_cast<unsigned>(address));
    AppendWord(out, static_cast<unsigned>(word));
}

}  // namespace

void AppendReadHoldingRegistersRequest(std::vector<std::uint8_t>& out, int address, int count)
{
    AppendHead(out, kReadHoldingRegisters, address, count);
}

void AppendWriteSingleRegisterRequest(std::vector<std::uint8_t>& out, int address,
                                      std::uint16_t value)
{
    AppendHead(out, kWriteSingleRegister, address, value);
}

void AppendWriteMultipleRegistersRequest(std::vector<std::uint8_t>& out, int address,
                                         const std::vector<std::uint16_t>& words)
{
    AppendHead(out, kWriteMultipleRegisters, address, static_cast<int>(words.size()));
    out.push_back(static_cast<std::uint8_t>(2 * words.size()));
    for (const std::uint16_t word : words) {
        AppendWord(out, word);
    }
}

std::optional<ReadRequest> ParseReadHoldingRegisters(const std::vector<std::uint8_t>& pdu)
{
    if (pdu.size() != kFixedRequestBytes) {
        return std::nullopt;
    }
    const int count = WordAt(&pdu[3]);
    if (count < 1 || count > kMaxReadRegisters) {
        return std::nullopt;
    }
    return ReadRequest{WordAt(&pdu[1]), count};
}

std::optional<WriteRequest> ParseWriteSingleRegister(const std::vector<std::uint8_t>& pdu)
{
    if (pdu.size() != kFixedRequestBytes) {
        return std::nullopt;
    }
    return WriteRequest{WordAt(&pdu[1]), {WordAt(&pdu[3])}};
}

std::optional<WriteRequest> ParseWriteMultipleRegisters(const std::vector<std::uint8_t>& pdu)
{
    if (pdu.size() < kMultipleWriteHeadBytes) {
        return std::nullopt;
    }
    const int count = WordAt(&pdu[3]);
    const std::size_t byteCount = pdu[5];
    if (count < 1 || count > kMaxWriteRegisters ||
        byteCount != 2 * static_cast<std::size_t>(count) ||
        pdu.size() != kMultipleWriteHeadBytes + byteCount) {
        return std::nullopt;
    }
    WriteRequest request{WordAt(&pdu[1]), {}};
    request.words.reserve(static_cast<std::size_t>(count));
    for (std::size_t at = kMultipleWriteHeadBytes; at < pdu.size(); at += 2) {
        request.words.push_back(WordAt(&pdu[at]));
    }
    return request;
}

void AppendReadReplyHead(std::vector<std::uint8_t>& out, int count)
{
    out.push_back(kReadHoldingRegisters);
    out.push_back(static_cast<std::uint8_t>(2 * count));
}

void AppendWriteReply(std::vector<std::uint8_t>& out, std::uint8_t function, int address,
                      int valueOrCount)
{
    AppendHead(out, function, address, valueOrCount);
}

void AppendExceptionReply(std::vector<std::uint8_t>& out, std::uint8_t function, int exception)
{
    out.push_back(static_cast<std::uint8_t>(function | kExceptionBit));
    out.push_back(static_cast<std::uint8_t>(exception));
}

ReplyCheck CheckReply(const std::uint8_t* requestPdu, const std::uint8_t* replyPdu,
                      std::size_t replyBytes)
{
    constexpr ReplyCheck kMalformed{ReplyCheck::Verdict::Malformed};
    const std::uint8_t function = requestPdu[0];
    if (replyBytes == 0) {
        return kMalformed;
    }
    if (replyPdu[0] == (function | kExceptionBit)) {
        return replyBytes == kExceptionPduBytes
                   ? ReplyCheck{ReplyCheck::Verdict::Exception, replyPdu[1]}
                   : kMalformed;
    }
    if (replyPdu[0] != function || replyBytes != AnswerPduBytes(requestPdu)) {
        return kMalformed;
    }
    if (function == kReadHoldingRegisters) {
        // The byte count must say what the request asked for.
        return std::size_t{replyPdu[1]} == replyBytes - 2 ? ReplyCheck{ReplyCheck::Verdict::Answer}
                                                          : kMalformed;
    }
    return std::equal(replyPdu + 1, replyPdu + kWriteReplyBytes, requestPdu + 1)
               ? ReplyCheck{ReplyCheck::Verdict::Answer}
               : kMalformed;
}

std::size_t AnswerPduBytes(const std::uint8_t* requestPdu)
{
    if (requestPdu[0] == kReadHoldingRegisters) {
        return 2 + 2 * std::size_t{WordAt(requestPdu + 3)};
    }
    return kWriteReplyBytes;
}

void ReadReplyWords(const std::uint8_t* replyPdu, int count, std::uint16_t* words)
{
    for (int i = 0; i < count; ++i) {
        words[i] = WordAt(replyPdu + 2 + 2 * i);
    }
}

}  // namespace corvane_sim
