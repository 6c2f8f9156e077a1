#include "modbus/PduTransport.h"

#include "ExceptionStatus.h"
#include "modbus/protocol/Mbap.h"
#include "modbus/protocol/Pdu.h"
#include "modbus/protocol/Rtu.h"

#include <array>
#include <thread>

namespace corvane_sim {

static_assert(PduTransport::kReplyBytes >= kMaxTcpAduBytes &&
                  PduTransport::kReplyBytes >= kMaxRtuAduBytes,
              "a reply frame of any line fits");

using ReplyFrame = std::array<std::uint8_t, PduTransport::kReplyBytes>;

namespace {

bool IsBusyAnswer(const std::uint8_t* replyPdu)
{
    return (replyPdu[0] & kExceptionBit) != 0 &&
           (replyPdu[1] == kDeviceBusy || replyPdu[1] == kAcknowledge);
}

}  // namespace

Status PduTransport::Send(const std::vector<std::uint8_t>& requestPdu, int timeoutMs)
{
    ReplyFrame reply{};
    return Exchange(requestPdu, reply.data(), timeoutMs, Clock::time_point::max());
}

Status PduTransport::Read(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                          int timeoutMs)
{
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    const auto deadline = Clock::now() + kTimeoutsPerRequest * timeout;
    Status rc = Exchange(requestPdu, reply, timeoutMs, Clock::time_point::max());
    for (int retry = 0; retry < busy_.count; ++retry) {
        if (!IsExceptionStatus(rc) || !IsBusyAnswer(reply + ReplyPduOffset()) ||
            Clock::now() + busy_.pause + timeout > deadline) {
            break;
        }
        std::this_thread::sleep_for(busy_.pause);
        rc = Exchange(requestPdu, reply, timeoutMs, deadline);
    }
    return rc;
}

Status PduTransport::ReadWords(std::uint8_t function, int address, int count, std::uint16_t* words,
                               int timeoutMs)
{
    std::vector<std::uint8_t> pdu;
    AppendReadRequest(pdu, function, address, count);
    ReplyFrame reply{};
    if (const Status rc = Read(pdu, reply.data(), timeoutMs); rc != Status::Ok) {
        return rc;
    }
    ReadReplyWords(reply.data() + ReplyPduOffset(), count, words);
    return Status::Ok;
}

Status PduTransport::ReadBits(std::uint8_t function, int address, int count,
                              std::vector<bool>& bits, int timeoutMs)
{
    std::vector<std::uint8_t> pdu;
    AppendReadRequest(pdu, function, address, count);
    ReplyFrame reply{};
    if (const Status rc = Read(pdu, reply.data(), timeoutMs); rc != Status::Ok) {
        return rc;
    }
    bits = ReadReplyBits(reply.data() + ReplyPduOffset(), count);
    return Status::Ok;
}

Status PduTransport::ReadHoldingRegisters(int address, int count, std::uint16_t* words,
                                          int timeoutMs)
{
    return ReadWords(kReadHoldingRegisters, address, count, words, timeoutMs);
}

Status PduTransport::ReadInputRegisters(int address, int count, std::uint16_t* words, int timeoutMs)
{
    return ReadWords(kReadInputRegisters, address, count, words, timeoutMs);
}

Status PduTransport::ReadCoils(int address, int count, std::vector<bool>& bits, int timeoutMs)
{
    return ReadBits(kReadCoils, address, count, bits, timeoutMs);
}

Status PduTransport::ReadDiscreteInputs(int address, int count, std::vector<bool>& bits,
                                        int timeoutMs)
{
    return ReadBits(kReadDiscreteInputs, address, count, bits, timeoutMs);
}

Status PduTransport::WriteSingleRegister(int address, std::uint16_t word, int timeoutMs)
{
    std::vector<std::uint8_t> pdu;
    AppendWriteSingleRegisterRequest(pdu, address, word);
    return Send(pdu, timeoutMs);
}

Status PduTransport::WriteMultipleRegisters(int address, const std::vector<std::uint16_t>& words,
                                            int timeoutMs)
{
    std::vector<std::uint8_t> pdu;
    AppendWriteMultipleRegistersRequest(pdu, address, words);
    return Send(pdu, timeoutMs);
}

Status PduTransport::WriteSingleCoil(int address, bool on, int timeoutMs)
{
    std::vector<std::uint8_t> pdu;
    AppendWriteSingleCoilRequest(pdu, address, on);
    return Send(pdu, timeoutMs);
}

Status PduTransport::WriteMultipleCoils(int address, const std::vector<bool>& bits, int timeoutMs)
{
    std::vector<std::uint8_t> pdu;
    AppendWriteMultipleCoilsRequest(pdu, address, bits);
    return Send(pdu, timeoutMs);
}

Status PduTransport::MaskWriteRegister(int address, std::uint16_t andMask, std::uint16_t orMask,
                                       int timeoutMs)
{
    std::vector<std::uint8_t> pdu;
    AppendMaskWriteRegisterRequest(pdu, address, andMask, orMask);
    return Send(pdu, timeoutMs);
}

}  // namespace corvane_sim
