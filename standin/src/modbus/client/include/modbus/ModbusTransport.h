#pragma once

#include "status/Status.h"

#include <cstdint>
#include <vector>

namespace corvane_sim {

// The line to a network device as its store needs it: blocks of holding
// registers read and written, each call returning a status. ModbusClient is
// one over TCP; another framing, or a test's fake, can stand in for it.
class ModbusTransport {
public:
    virtual ~ModbusTransport() = default;

    // `count` registers from `address` into `words`.
    virtual Status ReadHoldingRegisters(int address, int count, std::uint16_t* words,
                                        int timeoutMs) = 0;
    virtual Status WriteHoldingRegisters(int address, const std::vector<std::uint16_t>& words,
                                         int timeoutMs) = 0;
};

}  // namespace corvane_sim
