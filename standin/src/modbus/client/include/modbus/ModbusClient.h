#pragma once

#include "modbus/LineRules.h"
#include "modbus/PduTransport.h"
#include "status/Status.h"
#include "text/Endpoint.h"

#include <cstdint>
#include <memory>
#include <vector>

struct _modbus;

namespace corvane_sim {
class LineTiming;
class ModbusApi;
}  // namespace corvane_sim

namespace corvane_sim {

// One Modbus TCP connection to a device's four tables. Every function
// returns a status. A transport failure (timeout, lost connection, a
// reply that does not answer the request) drops the connection; the next
// call connects again. An exception reply leaves it open. Each connect is
// followed by the rules' connect pause; with a gap in the rules, requests to
// the endpoint (HOST:PORT as given, a gateway's) keep to it as on a serial
// line (LineTiming), with other processes' too.
class ModbusClient final : public PduTransport {
public:
    // A null api (libmodbus not loaded) makes every call fail with
    // Status::NetworkUnavailable.
    ModbusClient(Endpoint endpoint, std::shared_ptr<const ModbusApi> api, LineRules rules = {});
    ~ModbusClient() override;
    ModbusClient(const ModbusClient&) = delete;
    ModbusClient& operator=(const ModbusClient&) = delete;

    // timeoutMs bounds the connect, the sending of a request, the wait for
    // its reply and each gap between the reply's bytes; each request, the
    // connect it may need included, ends within kTimeoutsPerRequest times
    // timeoutMs in all, besides the connect pause and the gap waited for.
    Status Connect(int timeoutMs);

    // The connected peer's IPv4 address, first octet high; 0 over IPv6.
    std::uint32_t PeerIPv4() const { return peerIPv4_; }
    const Endpoint& GetEndpoint() const { return endpoint_; }

private:
    struct ContextDeleter {
        const ModbusApi* api;
        void operator()(_modbus* ctx) const;
    };
    Status ConnectSocket(int timeoutMs);
    // How long a connect it made took: the request's deadline counts it.
    Status EnsureConnected(int timeoutMs, Clock::duration& connecting);
    Status KeepSelectable();
    // The request PDU in an ADU of its own, and the reply ADU.
    Status Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply, int timeoutMs,
                    Clock::time_point notAfter) override;
    Status Transfer(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply, int timeoutMs,
                    Clock::time_point deadline);
    std::size_t ReplyPduOffset() const override;
    void Drop();

    Endpoint endpoint_;
    std::shared_ptr<const ModbusApi> api_;
    LineRules rules_;
    std::unique_ptr<LineTiming> timing_;  // none without a gap
    std::unique_ptr<_modbus, ContextDeleter> ctx_{nullptr, ContextDeleter{nullptr}};
    std::intptr_t socket_ = -1;  // the connection's (a TcpSocket value), owned by ctx_
    std::uint16_t transaction_ = 0;
    std::uint32_t peerIPv4_ = 0;
};

}  // namespace corvane_sim
