#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Modbus PDUs, the function code and its data, whatever carries them: the
// MBAP header over TCP (Mbap.h) or another framing. A function added later
// gets its code here, and its request's builder and parser, its reply's
// builder and its reply's size beside those of the others.
namespace corvane_sim {

enum ModbusFunction : std::uint8_t {
    kReadCoils = 0x01,
    kReadDiscreteInputs = 0x02,
    kReadHoldingRegisters = 0x03,
    kReadInputRegisters = 0x04,
    kWriteSingleCoil = 0x05,
    kWriteSingleRegister = 0x06,
    kWriteMultipleCoils = 0x0F,
    kWriteMultipleRegisters = 0x10,
    kMaskWriteRegister = 0x16,
};

// An exception reply is the request's function code with this bit set,
// then the exception code.
inline constexpr std::uint8_t kExceptionBit = 0x80;
inline constexpr std::size_t kExceptionPduBytes = 2;

// kNoException is no code of the protocol's: it says a request was served.
enum ModbusException : int {
    kNoException = 0,
    kIllegalFunction = 1,
    kIllegalDataAddress = 2,
    kIllegalDataValue = 3,
    kDeviceFailure = 4,
    // Taken, but not done yet: asked again later, the device may answer.
    kAcknowledge = 5,
    kDeviceBusy = 6,
};

// A PDU has at most 253 bytes: a read's reply holds 125 registers (250
// bytes of data) or 2000 bits (250 bytes), a write's request 123 registers
// (246 bytes) or 1968 coils (246 bytes).
inline constexpr std::size_t kMaxPduBytes = 253;
inline constexpr int kMaxReadRegisters = 125;
inline constexpr int kMaxWriteRegisters = 123;
inline constexpr int kMaxReadBits = 2000;
inline constexpr int kMaxWriteCoils = 1968;

// What function 5 sends for a coil set and a coil cleared; any other value
// is not a coil's.
inline constexpr std::uint16_t kCoilOn = 0xFF00;
inline constexpr std::uint16_t kCoilOff = 0x0000;

// Whether the function reads bits (1, 2) rather than registers.
bool ReadsBits(std::uint8_t function);

// Requests, appended to `out`. Addresses and counts are the caller's to
// keep within 0..65535 and the limits above. `function` of a read is one
// of 1 to 4; bits go packed eight to a byte, the first in the lowest bit.
void AppendReadRequest(std::vector<std::uint8_t>& out, std::uint8_t function, int address,
                       int count);
void AppendWriteSingleRegisterRequest(std::vector<std::uint8_t>& out, int address,
                                      std::uint16_t value);
void AppendWriteMultipleRegistersRequest(std::vector<std::uint8_t>& out, int address,
                                         const std::vector<std::uint16_t>& words);
void AppendWriteSingleCoilRequest(std::vector<std::uint8_t>& out, int address, bool on);
void AppendWriteMultipleCoilsRequest(std::vector<std::uint8_t>& out, int address,
                                     const std::vector<bool>& bits);
void AppendMaskWriteRegisterRequest(std::vector<std::uint8_t>& out, int address,
                                    std::uint16_t andMask, std::uint16_t orMask);

// A request's fields, or nothing if its length does not fit its function,
// it counts registers or bits outside the function's limits, its byte
// count does not fit its count, or (function 5) its value is no coil's: a
// server answers such a request with kIllegalDataValue. Each takes a PDU
// of its function; ParseReadRequest() any of 1 to 4.
struct ReadRequest {
    int address;
    int count;
};
struct WriteRequest {
    int address;
    std::vector<std::uint16_t> words;
};
struct CoilWriteRequest {
    int address;
    std::vector<bool> bits;
};
struct MaskWriteRequest {
    int address;
    std::uint16_t andMask;
    std::uint16_t orMask;
};
std::optional<ReadRequest> ParseReadRequest(const std::vector<std::uint8_t>& pdu);
std::optional<WriteRequest> ParseWriteSingleRegister(const std::vector<std::uint8_t>& pdu);
std::optional<WriteRequest> ParseWriteMultipleRegisters(const std::vector<std::uint8_t>& pdu);
std::optional<CoilWriteRequest> ParseWriteSingleCoil(const std::vector<std::uint8_t>& pdu);
std::optional<CoilWriteRequest> ParseWriteMultipleCoils(const std::vector<std::uint8_t>& pdu);
std::optional<MaskWriteRequest> ParseMaskWriteRegister(const std::vector<std::uint8_t>& pdu);

// What a mask write leaves in a register: the bits the AND mask keeps,
// the others taken from the OR mask.
inline std::uint16_t MaskedWord(std::uint16_t current, std::uint16_t andMask, std::uint16_t orMask)
{
    return static_cast<std::uint16_t>((current & andMask) | (orMask & ~andMask));
}

// Replies, appended to `out`. A read of registers (3, 4) is answered by
// its function code and byte count, which this appends, then `count`
// words, which the caller does.
void AppendReadRegistersReplyHead(std::vector<std::uint8_t>& out, std::uint8_t function, int count);
// A read of bits (1, 2), whole.
void AppendReadBitsReply(std::vector<std::uint8_t>& out, std::uint8_t function,
                         const std::vector<bool>& bits);
// A write's reply repeats its address, and its value (5, 6) or count (15, 16).
void AppendWriteReply(std::vector<std::uint8_t>& out, std::uint8_t function, int address,
                      int valueOrCount);
// A mask write's reply repeats its request.
void AppendMaskWriteReply(std::vector<std::uint8_t>& out, const MaskWriteRequest& request);
// To a function code that has the exception bit already, it stays set.
void AppendExceptionReply(std::vector<std::uint8_t>& out, std::uint8_t function, int exception);

// What a reply is to the request it should answer: its answer, an
// exception (code 0 included, which no server should send), or something
// that answers neither. Reply checks take a request PDU made by the
// builders above.
struct ReplyCheck {
    enum class Verdict {
        Answer,
        Exception,
        Malformed
    };
    Verdict verdict;
    int exception = kNoException;
};
ReplyCheck CheckReply(const std::uint8_t* requestPdu, const std::uint8_t* replyPdu,
                      std::size_t replyBytes);
// The size of the reply PDU that answers the request, if no exception.
std::size_t AnswerPduBytes(const std::uint8_t* requestPdu);
// The words or bits of a read's reply that CheckReply() took for its answer.
void ReadReplyWords(const std::uint8_t* replyPdu, int count, std::uint16_t* words);
std::vector<bool> ReadReplyBits(const std::uint8_t* replyPdu, int count);

}  // namespace corvane_sim
