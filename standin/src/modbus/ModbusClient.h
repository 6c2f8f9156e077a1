#ifndef CORVANE_SIM_MODBUS_CLIENT_H
#define CORVANE_SIM_MODBUS_CLIENT_H

#include "modbus/Endpoint.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _modbus;

namespace corvane_sim {

// One Modbus TCP connection to a device's holding registers. Every function
// returns a library code. A transport failure (timeout, lost connection,
// malformed reply) drops the connection; the next call connects again. An
// exception reply leaves it open.
class ModbusClient {
public:
    explicit ModbusClient(Endpoint endpoint);
    ~ModbusClient();
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    // Both the connect and each wait for a reply are bounded by timeoutMs.
    int connect(int timeoutMs);
    int readRegisters(int address, int count, std::uint16_t* words, int timeoutMs);
    int writeRegisters(int address, const std::vector<std::uint16_t>& words, int timeoutMs);

    // The connected peer's IPv4 address, first octet high; 0 over IPv6.
    std::uint32_t peerIPv4() const { return peerIPv4_; }
    const Endpoint& endpoint() const { return endpoint_; }

private:
    struct ContextDeleter {
        void operator()(_modbus* ctx) const;
    };
    int ensureConnected(int timeoutMs);
    int failed();

    Endpoint endpoint_;
    std::unique_ptr<_modbus, ContextDeleter> ctx_;
    std::uint32_t peerIPv4_ = 0;
};

}  // namespace corvane_sim

#endif
