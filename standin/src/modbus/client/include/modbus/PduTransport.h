#pragma once

#include "modbus/ModbusTransport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane_sim {

// Each Modbus function as a request PDU sent and its reply read, over any
// framing: a client says only how one request and its reply cross its line.
class PduTransport : public ModbusTransport {
public:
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
    // Sends the request PDU and takes the reply frame into `reply`
    // (kReplyBytes), whose PDU starts at ReplyPduOffset(). Ok only for a reply
    // that answers the request.
    virtual Status Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                            int timeoutMs) = 0;
    virtual std::size_t ReplyPduOffset() const = 0;

private:
    Status Send(const std::vector<std::uint8_t>& requestPdu, int timeoutMs);
    Status ReadWords(std::uint8_t function, int address, int count, std::uint16_t* words,
                     int timeoutMs);
    Status ReadBits(std::uint8_t function, int address, int count, std::vector<bool>& bits,
                    int timeoutMs);
};

}  // namespace corvane_sim
