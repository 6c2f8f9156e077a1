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
    kReadHoldingRegisters = 0x03,
    kWriteSingleRegister = 0x06,
    kWriteMultipleRegisters = 0x10,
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
    kDeviceBusy = 6,
};

// A PDU has at most 253 bytes: a read's reply holds 125 registers (250
// bytes of data), a write's request 123 (246 bytes).
inline constexpr std::size_t kMaxPduBytes = 253;
inline constexpr int kMaxReadRegisters = 125;
inline constexpr int kMaxWriteRegisters = 123;

// Requests, appended to `out`. Addresses and counts are the caller's to
// keep within 0..65535 and the limits above.
void AppendReadHoldingRegistersRequest(std::vector<std::uint8_t>& out, int address, int count);
void AppendWriteSingleRegisterRequest(std::vector<std::uint8_t>& out, int address,
                                      std::uint16_t value);
void AppendWriteMultipleRegistersRequest(std::vector<std::uint8_t>& out, int address,
                                         const std::vector<std::uint16_t>& words);

// A request's fields, or nothing if its length does not fit its function,
// it counts registers outside the function's limits, or its byte count is
// not twice its count: a server answers such a request with
// kIllegalDataValue. Each takes a PDU of its function.
struct ReadRequest {
    int address;
    int count;
};
struct WriteRequest {
    int address;
    std::vector<std::uint16_t> words;
};
std::optional<ReadRequest> ParseReadHoldingRegisters(const std::vector<std::uint8_t>& pdu);
std::optional<WriteRequest> ParseWriteSingleRegister(const std::vector<std::uint8_t>& pdu);
std::optional<WriteRequest> ParseWriteMultipleRegisters(const std::vector<std::uint8_t>& pdu);

// Replies, appended to `out`. A read's reply is its function code and byte
// count, which this appends, then `count` words, which the caller does.
void AppendReadReplyHead(std::vector<std::uint8_t>& out, int count);
// A write's reply repeats its address, and its value (6) or count (16).
void AppendWriteReply(std::vector<std::uint8_t>& out, std::uint8_t function, int address,
                      int valueOrCount);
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
// The words of a read's reply that CheckReply() took for its answer.
void ReadReplyWords(const std::uint8_t* replyPdu, int count, std::uint16_t* words);

}  // namespace corvane_sim
