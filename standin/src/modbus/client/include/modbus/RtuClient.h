#pragma once

#include "modbus/PduTransport.h"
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
class RtuClient final : public PduTransport {
public:
    // A null api (libmodbus not loaded) makes every call fail with
    // Status::NetworkUnavailable.
    RtuClient(SerialLine line, bool rs485, std::shared_ptr<const ModbusApi> api);
    ~RtuClient() override;
    RtuClient(const RtuClient&) = delete;
    RtuClient& operator=(const RtuClient&) = delete;

    // Opens the port, waiting up to timeoutMs for another program's lock.
    Status Open(int timeoutMs);

    const SerialLine& Line() const { return line_; }

private:
    struct ContextDeleter {
        const ModbusApi* api;
        bool portIsLibmodbus = false;  // it opened the port itself, and closes it
        void operator()(_modbus* ctx) const;
    };
    // The request PDU to the line's unit, and the reply frame; timeoutMs
    // bounds the reply, first byte to last.
    Status Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                    int timeoutMs) override;
    std::size_t ReplyPduOffset() const override;

    SerialLine line_;
    bool rs485_;
    std::shared_ptr<const ModbusApi> api_;
    NativeHandle port_;  // ours, where libmodbus only reads and writes it
    std::unique_ptr<_modbus, ContextDeleter> ctx_{nullptr, ContextDeleter{nullptr}};
};

}  // namespace corvane_sim
