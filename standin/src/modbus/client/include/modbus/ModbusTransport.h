#pragma once

#include "status/Status.h"

#include <cstdint>
#include <vector>

namespace corvane_sim {

// The line to a network device as its store needs it: one call per Modbus
// function, each returning a status. ModbusClient is one over TCP; another
// framing, or a test's fake, can stand in for it. Counts are the caller's
// to keep within the function's limits (modbus/protocol/Pdu.h).
class ModbusTransport {
public:
    virtual ~ModbusTransport() = default;

    // `count` registers from `address` into `words` (functions 3 and 4).
    virtual Status ReadHoldingRegisters(int address, int count, std::uint16_t* words,
                                        int timeoutMs) = 0;
    virtual Status ReadInputRegisters(int address, int count, std::uint16_t* words,
                                      int timeoutMs) = 0;
    // `count` bits from `address` into `bits`, which takes their number
    // (functions 1 and 2).
    virtual Status ReadCoils(int address, int count, std::vector<bool>& bits, int timeoutMs) = 0;
    virtual Status ReadDiscreteInputs(int address, int count, std::vector<bool>& bits,
                                      int timeoutMs) = 0;

    // Functions 6 and 16: devices may take only one of them, so the caller
    // chooses.
    virtual Status WriteSingleRegister(int address, std::uint16_t word, int timeoutMs) = 0;
    virtual Status WriteMultipleRegisters(int address, const std::vector<std::uint16_t>& words,
                                          int timeoutMs) = 0;
    // Functions 5 and 15.
    virtual Status WriteSingleCoil(int address, bool on, int timeoutMs) = 0;
    virtual Status WriteMultipleCoils(int address, const std::vector<bool>& bits,
                                      int timeoutMs) = 0;
    // Function 22: the device changes the bits of one register itself, so
    // no other client's write between a read and a write is lost. A device
    // without it answers Status::ModbusIllegalFunction, and nothing is
    // written: the caller is not to fall back on a read and a write.
    virtual Status MaskWriteRegister(int address, std::uint16_t andMask, std::uint16_t orMask,
                                     int timeoutMs) = 0;
};

}  // namespace corvane_sim
