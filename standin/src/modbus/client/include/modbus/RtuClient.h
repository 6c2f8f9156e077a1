#pragma once

#include "modbus/LineRules.h"
#include "modbus/PduTransport.h"
#include "platform/NativeHandle.h"
#include "status/Status.h"
#include "text/SerialLine.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _modbus;

namespace corvane_sim {
class LineTiming;
class ModbusApi;
}  // namespace corvane_sim

namespace corvane_sim {

// A device on a serial line, over Modbus RTU. The port is opened and locked
// by Open() and kept until the client goes, whatever fails in between.
// Requests keep to the line's timing (LineTiming), with this process's
// other clients of the line and other processes': each goes out no sooner
// than the gap after the last transaction ended, and after a request that
// was given up on, what arrives in the time its late answer may take is
// dropped, so it is never taken for the next request's. Every reply must
// come from the line's unit, pass its CRC and answer its request, or the
// call fails; it never gives a value. With `rules.echo`, the request must
// come back first, byte for byte, or the call fails with
// Status::SerialEchoMismatch.
class RtuClient final : public PduTransport {
public:
    // A null api (libmodbus not loaded) makes every call fail with
    // Status::NetworkUnavailable.
    RtuClient(SerialLine line, std::shared_ptr<const ModbusApi> api, LineRules rules = {});
    ~RtuClient() override;
    RtuClient(const RtuClient&) = delete;
    RtuClient& operator=(const RtuClient&) = delete;

    // Opens the port, waiting up to timeoutMs for another program's lock,
    // then the rules' connect pause.
    Status Open(int timeoutMs);

    const SerialLine& Line() const { return line_; }

private:
    struct ContextDeleter {
        const ModbusApi* api;
        bool portIsLibmodbus = false;  // it opened the port itself, and closes it
        void operator()(_modbus* ctx) const;
    };
    // The request PDU to the line's unit, and the reply frame; timeoutMs
    // bounds the echo, if any, and then the reply, first byte to last.
    Status Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply, int timeoutMs,
                    Clock::time_point notAfter) override;
    std::size_t ReplyPduOffset() const override;
    // Waits for the line's turn, dropping a late answer's bytes.
    void AwaitTurn(int timeoutMs);
    // Takes the echo of `request` (its CRC included) off the line by `deadline`.
    Status TakeEcho(const std::vector<std::uint8_t>& request, Clock::time_point deadline);
    Status Transfer(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply, int timeoutMs,
                    Clock::time_point notAfter);

    SerialLine line_;
    LineRules rules_;
    std::shared_ptr<const ModbusApi> api_;
    NativeHandle port_;  // ours, where libmodbus only reads and writes it
    std::unique_ptr<_modbus, ContextDeleter> ctx_{nullptr, ContextDeleter{nullptr}};
    std::unique_ptr<LineTiming> timing_;
};

}  // namespace corvane_sim
