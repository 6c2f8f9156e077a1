/*
 * Turns a Modbus request into its reply, appended to a caller's buffer. AnswerRequest() drops what
 * is not Modbus, opens the TCP header, lets AppendReplyPdu() choose a handler by function code,
 * and closes the header. Each handler parses the request, calls RegisterServer and appends either
 * the normal reply or an exception; a request that does not parse never reaches the server.
 * IsWrite() sorts requests beforehand without touching the server, so a caller can tell which ones
 * may block.
 */
#include "RequestHandler.h"

#include "modbus/protocol/Pdu.h"

namespace corvane_sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads are most of the traffic: their reply is made in place, with no
// buffer of its own.
void ReadRegisters(RegisterServer& server, const Bytes& pdu, Bytes& out)
{
    const auto request = ParseReadRequest(pdu);
    if (!request) {
        AppendExceptionReply(out, pdu[0], kIllegalDataValue);
        return;
    }
    const std::size_t start = out.size();
    // The head goes in before the outcome is known, because the server appends the register bytes
    // right behind it. On an exception the resize below takes the head out again, leaving earlier
    // content of `out` alone.
    AppendReadRegistersReplyHead(out, pdu[0], request->count);
    if (const int exception = server.ReadRegisters(pdu[0], request->address, request->count, out);
        exception != kNoException) {
        out.resize(start);
        AppendExceptionReply(out, pdu[0], exception);
    }
}

void ReadBits(RegisterServer& server, const Bytes& pdu, Bytes& out)
{
    const auto request = ParseReadRequest(pdu);
    if (!request) {
        AppendExceptionReply(out, pdu[0], kIllegalDataValue);
        return;
    }
    // The bits are gathered apart from `out`, so an exception has nothing to undo there, and a
    // partly filled vector is simply dropped.
    std::vector<bool> bits;
    if (const int exception = server.ReadBits(pdu[0], request->address, request->count, bits);
        exception != kNoException) {
        AppendExceptionReply(out, pdu[0], exception);
        return;
    }
    AppendReadBitsReply(out, pdu[0], bits);
}

void WriteRegisters(RegisterServer& server, const std::optional<WriteRequest>& request,
                    const Bytes& pdu, Bytes& out)
{
    if (!request) {
        AppendExceptionReply(out, pdu[0], kIllegalDataValue);
        return;
    }
    if (const int exception = server.Write(request->address, request->words);
        exception != kNoException) {
        AppendExceptionReply(out, pdu[0], exception);
        return;
    }
    // The last field of the reply depends on the function: a single write echoes the value, a
    // multiple one gives the count. Writing 500 to one register answers 500; writing 7, 8 and 9
    // with the multiple function answers 3.
    const bool single = pdu[0] == kWriteSingleRegister;
    AppendWriteReply(out, pdu[0], request->address,
                     single ? request->words.front() : static_cast<int>(request->words.size()));
}

void WriteCoils(RegisterServer& server, const std::optional<CoilWriteRequest>& request,
                const Bytes& pdu, Bytes& out)
{
    if (!request) {
        AppendExceptionReply(out, pdu[0], kIllegalDataValue);
        return;
    }
    if (const int exception = server.WriteCoils(request->address, request->bits);
        exception != kNoException) {
        AppendExceptionReply(out, pdu[0], exception);
        return;
    }
    // As for registers, a single write echoes what was set, here as the on or off code and not as
    // 1 or 0; a multiple write answers the number of coils.
    const bool single = pdu[0] == kWriteSingleCoil;
    AppendWriteReply(out, pdu[0], request->address,
                     single ? (request->bits.front() ? kCoilOn : kCoilOff)
                            : static_cast<int>(request->bits.size()));
}

void MaskWrite(RegisterServer& server, const Bytes& pdu, Bytes& out)
{
    const auto request = ParseMaskWriteRegister(pdu);
    if (!request) {
        AppendExceptionReply(out, pdu[0], kIllegalDataValue);
        return;
    }
    if (const int exception = server.MaskWrite(*request); exception != kNoException) {
        AppendExceptionReply(out, pdu[0], exception);
        return;
    }
    AppendMaskWriteReply(out, *request);
}

}  // namespace

void AppendReplyPdu(RegisterServer& server, const Bytes& pdu, Bytes& out)
{
    // The PDU must hold at least the function code, which is read here unchecked; AnswerRequest()
    // turns empty ones away first. Functions that share a handler are told apart later by pdu[0],
    // which the handler passes on to choose the table.
    switch (pdu[0]) {
    case kReadHoldingRegisters:
    case kReadInputRegisters: ReadRegisters(server, pdu, out); return;
    case kReadCoils:
    case kReadDiscreteInputs: ReadBits(server, pdu, out); return;
    case kWriteSingleRegister:
        WriteRegisters(server, ParseWriteSingleRegister(pdu), pdu, out);
        return;
    case kWriteMultipleRegisters:
        WriteRegisters(server, ParseWriteMultipleRegisters(pdu), pdu, out);
        return;
    case kWriteSingleCoil: WriteCoils(server, ParseWriteSingleCoil(pdu), pdu, out); return;
    case kWriteMultipleCoils: WriteCoils(server, ParseWriteMultipleCoils(pdu), pdu, out); return;
    case kMaskWriteRegister: MaskWrite(server, pdu, out); return;
    default: AppendExceptionReply(out, pdu[0], kIllegalFunction);
    }
}

bool IsWrite(const TcpAdu& request)
{
    if (request.protocol != kModbusProtocolId || request.pdu.empty()) {
        return false;
    }
    // These cases must match the writing ones in AppendReplyPdu(): a write function missing here
    // would be taken for a read and could make the caller wait for the lock.
    switch (request.pdu[0]) {
    case kWriteSingleRegister:
    case kWriteMultipleRegisters:
    case kWriteSingleCoil:
    case kWriteMultipleCoils:
    case kMaskWriteRegister: return true;
    default: return false;
    }
}

void AnswerRequest(RegisterServer& server, const TcpAdu& request, std::vector<std::uint8_t>& out)
{
    if (request.protocol != kModbusProtocolId || request.pdu.empty()) {
        return;
    }
    // `out` may already hold other replies, so the start of this one is kept for EndTcpAdu(),
    // which runs once the PDU is in and its size is settled.
    const std::size_t start = BeginTcpAdu(out, request.transaction, request.unit);
    AppendReplyPdu(server, request.pdu, out);
    EndTcpAdu(out, start);
}

std::vector<std::uint8_t> AnswerRequest(RegisterServer& server, const TcpAdu& request)
{
    std::vector<std::uint8_t> reply;
    AnswerRequest(server, request, reply);
    return reply;
}

}  // namespace corvane_sim
