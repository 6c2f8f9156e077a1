/*
 * Builds, parses and checks Modbus PDUs for both ends of a line. A client appends a request, then
 * passes it with the reply to CheckReply(), which works out from the request what the answer must
 * look like; only after that may ReadReplyWords() or ReadReplyBits() run, as they check no sizes.
 * A server parses a request and appends its reply. The builders add to what `out` already holds,
 * so a PDU can follow a header, and they leave limits to the caller, while the parsers enforce
 * them.
 */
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
// Function code, address, AND mask, OR mask; its reply is the same.
constexpr std::size_t kMaskWriteBytes = 7;
// A read's reply: function code and byte count, then the data.
constexpr std::size_t kReadReplyHeadBytes = 2;

// The five bytes that requests and write replies begin with. `word` is a count, a value or, for a
// mask write, the AND mask.
void AppendHead(std::vector<std::uint8_t>& out, std::uint8_t function, int address, int word)
{
    out.push_back(function);
    AppendWord(out, static_cast<unsigned>(address));
    AppendWord(out, static_cast<unsigned>(word));
}

// Rounds up: 8 bits take 1 byte, 10 take 2, and none take 0.
std::size_t PackedBytes(std::size_t bits)
{
    return (bits + 7) / 8;
}

// The first bit in the lowest bit of the first byte; the last byte's
// unused high bits are zero.
void AppendPackedBits(std::vector<std::uint8_t>& out, const std::vector<bool>& bits)
{
    // `out` may hold a header and the PDU's first bytes already, so bit positions count from here.
    // Bit 10 goes to the second byte added, as its bit 2.
    const std::size_t first = out.size();
    out.resize(first + PackedBytes(bits.size()), 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            out[first + i / 8] = static_cast<std::uint8_t>(out[first + i / 8] | (1u << (i % 8)));
        }
    }
}

// The caller makes sure that PackedBytes(count) bytes can be read. Bits beyond `count` in the last
// byte are ignored, whatever they are.
std::vector<bool> UnpackedBits(const std::uint8_t* bytes, std::size_t count)
{
    std::vector<bool> bits(count);
    for (std::size_t i = 0; i < count; ++i) {
        bits[i] = ((bytes[i / 8] >> (i % 8)) & 1u) != 0;
    }
    return bits;
}

// Relies on the four read functions having consecutive codes, 1 to 4.
bool IsRead(std::uint8_t function)
{
    return function >= kReadCoils && function <= kReadInputRegisters;
}

}  // namespace

bool ReadsBits(std::uint8_t function)
{
    return function == kReadCoils || function == kReadDiscreteInputs;
}

void AppendReadRequest(std::vector<std::uint8_t>& out, std::uint8_t function, int address,
                       int count)
{
    AppendHead(out, function, address, count);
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
    // The byte count is a single byte: the limit of 123 words gives 246, while 128 words would
    // wrap to 0.
    out.push_back(static_cast<std::uint8_t>(2 * words.size()));
    for (const std::uint16_t word : words) {
        AppendWord(out, word);
    }
}

void AppendWriteSingleCoilRequest(std::vector<std::uint8_t>& out, int address, bool on)
{
    AppendHead(out, kWriteSingleCoil, address, on ? kCoilOn : kCoilOff);
}

void AppendWriteMultipleCoilsRequest(std::vector<std::uint8_t>& out, int address,
                                     const std::vector<bool>& bits)
{
    AppendHead(out, kWriteMultipleCoils, address, static_cast<int>(bits.size()));
    out.push_back(static_cast<std::uint8_t>(PackedBytes(bits.size())));
    AppendPackedBits(out, bits);
}

void AppendMaskWriteRegisterRequest(std::vector<std::uint8_t>& out, int address,
                                    std::uint16_t andMask, std::uint16_t orMask)
{
    AppendHead(out, kMaskWriteRegister, address, andMask);
    AppendWord(out, orMask);
}

std::optional<ReadRequest> ParseReadRequest(const std::vector<std::uint8_t>& pdu)
{
    // The size is tested first, so an empty PDU is refused before its function code is looked at.
    if (pdu.size() != kFixedRequestBytes || !IsRead(pdu[0])) {
        return std::nullopt;
    }
    const int count = WordAt(&pdu[3]);
    // The limit depends on the function: a count of 126 is fine for coils and too many for
    // registers.
    const int most = ReadsBits(pdu[0]) ? kMaxReadBits : kMaxReadRegisters;
    if (count < 1 || count > most) {
        return std::nullopt;
    }
    return ReadRequest{WordAt(&pdu[1]), count};
}

std::optional<WriteRequest> ParseWriteSingleRegister(const std::vector<std::uint8_t>& pdu)
{
    // Any 16-bit value is valid for a register, so the size is all there is to check.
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
    // Count, byte count and size must all agree: 2 registers need a byte count of 4 and a PDU of
    // 10 bytes. The loop below can then read whole words, here at 6 and 8, without passing the
    // end.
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

std::optional<CoilWriteRequest> ParseWriteSingleCoil(const std::vector<std::uint8_t>& pdu)
{
    if (pdu.size() != kFixedRequestBytes) {
        return std::nullopt;
    }
    const std::uint16_t value = WordAt(&pdu[3]);
    if (value != kCoilOn && value != kCoilOff) {
        return std::nullopt;
    }
    return CoilWriteRequest{WordAt(&pdu[1]), {value == kCoilOn}};
}

std::optional<CoilWriteRequest> ParseWriteMultipleCoils(const std::vector<std::uint8_t>& pdu)
{
    if (pdu.size() < kMultipleWriteHeadBytes) {
        return std::nullopt;
    }
    const int count = WordAt(&pdu[3]);
    const std::size_t byteCount = pdu[5];
    // 10 coils need a byte count of 2 and a PDU of 8 bytes. As the count is at least 1, there is a
    // data byte at index 6 to unpack from.
    if (count < 1 || count > kMaxWriteCoils ||
        byteCount != PackedBytes(static_cast<std::size_t>(count)) ||
        pdu.size() != kMultipleWriteHeadBytes + byteCount) {
        return std::nullopt;
    }
    return CoilWriteRequest{WordAt(&pdu[1]), UnpackedBits(&pdu[kMultipleWriteHeadBytes],
                                                          static_cast<std::size_t>(count))};
}

std::optional<MaskWriteRequest> ParseMaskWriteRegister(const std::vector<std::uint8_t>& pdu)
{
    if (pdu.size() != kMaskWriteBytes) {
        return std::nullopt;
    }
    return MaskWriteRequest{WordAt(&pdu[1]), WordAt(&pdu[3]), WordAt(&pdu[5])};
}

void AppendReadRegistersReplyHead(std::vector<std::uint8_t>& out, std::uint8_t function, int count)
{
    out.push_back(function);
    // The limit of 125 registers gives 250, which still fits the byte.
    out.push_back(static_cast<std::uint8_t>(2 * count));
}

void AppendReadBitsReply(std::vector<std::uint8_t>& out, std::uint8_t function,
                         const std::vector<bool>& bits)
{
    out.push_back(function);
    out.push_back(static_cast<std::uint8_t>(PackedBytes(bits.size())));
    AppendPackedBits(out, bits);
}

void AppendWriteReply(std::vector<std::uint8_t>& out, std::uint8_t function, int address,
                      int valueOrCount)
{
    AppendHead(out, function, address, valueOrCount);
}

void AppendMaskWriteReply(std::vector<std::uint8_t>& out, const MaskWriteRequest& request)
{
    // The reply has the same seven bytes as the request, so the request's builder makes it.
    AppendMaskWriteRegisterRequest(out, request.address, request.andMask, request.orMask);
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
    constexpr ReplyCheck kAnswer{ReplyCheck::Verdict::Answer};
    const std::uint8_t function = requestPdu[0];
    if (replyBytes == 0) {
        return kMalformed;
    }
    // Tested before the function code is compared, since an exception carries a changed one: a
    // request of 0x03 is refused with 0x83. The size must be exact before the code at index 1 is
    // read.
    if (replyPdu[0] == (function | kExceptionBit)) {
        return replyBytes == kExceptionPduBytes
                   ? ReplyCheck{ReplyCheck::Verdict::Exception, replyPdu[1]}
                   : kMalformed;
    }
    // The exact size makes the reads below stay inside the reply. A read of 3 registers needs 8
    // bytes, of which the second must say 6.
    if (replyPdu[0] != function || replyBytes != AnswerPduBytes(requestPdu)) {
        return kMalformed;
    }
    if (IsRead(function)) {
        // The byte count must say what the request asked for.
        return std::size_t{replyPdu[1]} == replyBytes - kReadReplyHeadBytes ? kAnswer : kMalformed;
    }
    // Writes repeat their address and value or count; a mask write its masks too.
    return std::equal(replyPdu + 1, replyPdu + replyBytes, requestPdu + 1) ? kAnswer : kMalformed;
}

std::size_t AnswerPduBytes(const std::uint8_t* requestPdu)
{
    const std::uint8_t function = requestPdu[0];
    if (IsRead(function)) {
        // The count comes from the request, never from the reply: 10 coils give 2 + 2 bytes, 10
        // registers 2 + 20.
        const std::size_t count = WordAt(requestPdu + 3);
        return kReadReplyHeadBytes + (ReadsBits(function) ? PackedBytes(count) : 2 * count);
    }
    return function == kMaskWriteRegister ? kMaskWriteBytes : kWriteReplyBytes;
}

// `words` must have room for `count` words, and `count` must be the one requested.
void ReadReplyWords(const std::uint8_t* replyPdu, int count, std::uint16_t* words)
{
    for (int i = 0; i < count; ++i) {
        words[i] = WordAt(replyPdu + kReadReplyHeadBytes + 2 * i);
    }
}

// `count` has to come from the request: the reply gives only whole bytes, so 9 and 10 bits look
// alike in it.
std::vector<bool> ReadReplyBits(const std::uint8_t* replyPdu, int count)
{
    return UnpackedBits(replyPdu + kReadReplyHeadBytes, static_cast<std::size_t>(count));
}

}  // namespace corvane_sim
