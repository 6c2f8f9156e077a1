#pragma once

#include "modbus/ModbusTransport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane_sim {

// A peer that keeps sending a byte now and then, each within the timeout,
// would otherwise hold a request for as long as it likes.
inline constexpr int kTimeoutsPerRequest = 2;

// How often a read answered busy is sent again, and after how long.
struct BusyRetries {
    int count = 0;
    std::chrono::milliseconds pause{0};
};

// Each Modbus function as a request PDU sent and its reply read, over any
// framing: a client says only how one request and its reply cross its line.
// A read answered with exception 5 (taken, not done yet) or 6 (busy) is sent
// again, up to `busy.count` times, `busy.pause` after each such answer, while
// a whole timeout for its reply still fits within kTimeoutsPerRequest
// timeouts of the read's start; then the last answer's status is the read's.
// A write is sent once: its effect is unknown, so it fails with what it got.
class PduTransport : public ModbusTransport {
public:
    explicit PduTransport(BusyRetries busy = {}) : busy_(busy) {}

    Status ReadHoldingRegisters(int address, int count, std::uint16_t* words, int timeoutMs) final;
    Status ReadInputRegisters(int address, int count, std::uint16_t* words, int timeoutMs) final;
    Status ReadCoils(int address, int count, std::vector<bool>& bits, int timeoutMs) final;
    Status ReadDiscreteInputs(int address, int count, std::vector<bool>& bits, int timeoutMs) final;
    Status WriteSingleRegister(int address, std::uint16_t word, int timeoutMs) final;
    Status WriteMultipleRegisters(int address, const std::vector<std::uint16_t>& words,
                                  int timeoutMs) final;
    Status WriteSingleCoil(int address, bool on, int timeoutMs) final;
    Status WriteMultipleCoils(int address, const std::vector<bool>& bits, int timeoutMs) final;
    Status MaskWriteRegister(int address, std::uint16_t andMask, std::uint16_t orMask,
                             int timeoutMs) final;

    // The largest frame a reply can take on any line: Modbus TCP's.
    static constexpr std::size_t kReplyBytes = 260;

protected:
    using Clock = std::chrono::steady_clock;

    // Sends the request PDU and takes the reply frame into `reply`
    // (kReplyBytes), whose PDU starts at ReplyPduOffset(). Ok only for a reply
    // that answers the request. The reply is complete by `notAfter` too, when
    // that comes before the client's own bound.
    virtual Status Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                            int timeoutMs, Clock::time_point notAfter) = 0;
    virtual std::size_t ReplyPduOffset() const = 0;

private:
    Status Send(const std::vector<std::uint8_t>& requestPdu, int timeoutMs);
    // A read's request, sent again while the device says it is busy.
    Status Read(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply, int timeoutMs);
    Status ReadWords(std::uint8_t function, int address, int count, std::uint16_t* words,
                     int timeoutMs);
    Status ReadBits(std::uint8_t function, int address, int count, std::vector<bool>& bits,
                    int timeoutMs);

    BusyRetries busy_;
};

}  // namespace corvane_sim
