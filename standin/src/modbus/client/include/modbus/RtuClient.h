#pragma once

#include "modbus/ModbusTransport.h"
#include "platform/NativeHandle.h"
#include "status/Status.h"
#include "text/SerialLine.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _modbus;

namespace corvane_sim {
class ModbusApi;
}

namespace corvane_sim {

// A device on a serial line, over Modbus RTU. The port is opened and locked
// by Open() and kept until the client goes, whatever fails in between:
// bytes left over from a late or broken reply are dropped before the next
// request. Every reply must come from the line's unit, pass its CRC and
// answer its request, or the call fails; it never gives a value.
class RtuClient final : public ModbusTransport {
public:
    // A null api (libmodbus not loaded) makes every call fail with
    // Status::NetworkUnavailable.
    RtuClient(SerialLine line, bool rs485, std::shared_ptr<const ModbusApi> api);
    ~RtuClient() override;
    RtuClient(const RtuClient&) = delete;
    RtuClient& operator=(const RtuClient&) = delete;

    // Opens the port, waiting up to timeoutMs for another program's lock.
    Status Open(int timeoutMs);

    // timeoutMs bounds each request's reply, first byte to last.
    Status ReadHoldingRegisters(int address, int count, std::uint16_t* words,
                                int timeoutMs) override;
    Status ReadInputRegisters(int address, int count, std::uint16_t* words, int timeoutMs) override;
    Status ReadCoils(int address, int count, std::vector<bool>& bits, int timeoutMs) override;
    Status ReadDiscreteInputs(int address, int count, std::vector<bool>& bits,
                              int timeoutMs) override;
    Status WriteSingleRegister(int address, std::uint16_t word, int timeoutMs) override;
    Status WriteMultipleRegisters(int address, const std::vector<std::uint16_t>& words,
                                  int timeoutMs) override;
    Status WriteSingleCoil(int address, bool on, int timeoutMs) override;
    Status WriteMultipleCoils(int address, const std::vector<bool>& bits, int timeoutMs) override;
    Status MaskWriteRegister(int address, std::uint16_t andMask, std::uint16_t orMask,
                             int timeoutMs) override;

    const SerialLine& Line() const { return line_; }

private:
    struct ContextDeleter {
        const ModbusApi* api;
        bool portIsLibmodbus = false;  // it opened the port itself, and closes it
        void operator()(_modbus* ctx) const;
    };
    // Sends the request PDU to the line's unit and takes the reply frame
    // into `reply` (kMaxRtuAduBytes, modbus/protocol/Rtu.h), which must answer it.
    Status Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                    int timeoutMs);
    Status Exchange(const std::vector<std::uint8_t>& requestPdu, int timeoutMs);
    Status ReadWords(std::uint8_t function, int address, int count, std::uint16_t* words,
                     int timeoutMs);
    Status ReadBits(std::uint8_t function, int address, int count, std::vector<bool>& bits,
                    int timeoutMs);

    SerialLine line_;
    bool rs485_;
    std::shared_ptr<const ModbusApi> api_;
    NativeHandle port_;  // ours, where libmodbus only reads and writes it
    std::unique_ptr<_modbus, ContextDeleter> ctx_{nullptr, ContextDeleter{nullptr}};
};

}  // namespace corvane_sim
