#include "modbus/ModbusClient.h"

#include "UniqueFd.h"
#include "corvane_sim/ErrorCodes.h"
#include "modbus/ModbusApi.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace corvane_sim {

namespace {

using Clock = std::chrono::steady_clock;

// Devices that sit behind a gateway answer unit 1 by default; devices that
// do not, ignore the unit.
constexpr int kUnitId = 1;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

int codeOfConnectErrno(int error) {
    switch (error) {
        case ECONNREFUSED:
            return CVM_CONNECTION_REFUSED;
        case ETIMEDOUT:
            return CVM_NETWORK_TIMEOUT;
        default:
            return CVM_NETWORK_ERROR;
    }
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A non-blocking connect we wait for ourselves: a blocking one could wait
// for the kernel's own retries, minutes past the caller's timeout.
int connectOne(const addrinfo& ai, Clock::time_point deadline, UniqueFd& out) {
    UniqueFd s(::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      ai.ai_protocol));
    if (s.get() < 0) {
        return CVM_NETWORK_ERROR;
    }
    if (::connect(s.get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            return codeOfConnectErrno(errno);
        }
        pollfd p{s.get(), POLLOUT, 0};
        int rc = 0;
        do {
            rc = ::poll(&p, 1, remainingMs(deadline));
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            return CVM_NETWORK_TIMEOUT;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (rc < 0 || ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return CVM_NETWORK_ERROR;
        }
        if (error != 0) {
            return codeOfConnectErrno(error);
        }
    }
    // libmodbus waits with select() before each read, so blocking is fine.
    const int flags = ::fcntl(s.get(), F_GETFL);
    ::fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK);
    // One request, one reply: don't let Nagle hold the request back.
    const int one = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = UniqueFd(s.release());
    return CVM_NOERROR;
}

int codeOfTransferErrno(int error) {
    switch (error) {
        case EMBXILFUN:
            return CVM_MODBUS_ILLEGAL_FUNCTION;
        case EMBXILADD:
            return CVM_MODBUS_ILLEGAL_DATA_ADDRESS;
        case EMBXILVAL:
            return CVM_MODBUS_ILLEGAL_DATA_VALUE;
        case EMBXSBUSY:
            return CVM_MODBUS_DEVICE_BUSY;
        case EMBXSFAIL:
        case EMBXACK:
        case EMBXNACK:
        case EMBXMEMPAR:
        case EMBXGPATH:
        case EMBXGTAR:
        case EMBUNKEXC:
            return CVM_MODBUS_DEVICE_FAILURE;
        case EMBBADCRC:
        case EMBBADDATA:
        case EMBBADEXC:
        case EMBMDATA:
        case EMBBADSLAVE:
            return CVM_MALFORMED_REPLY;
        case ETIMEDOUT:
            return CVM_NETWORK_TIMEOUT;
        case ECONNRESET:
        case EPIPE:
        case ENOTCONN:
        case EBADF:
            return CVM_CONNECTION_LOST;
        default:
            return CVM_NETWORK_ERROR;
    }
}

bool isExceptionReply(int code) {
    return code >= CVM_MODBUS_ILLEGAL_FUNCTION && code <= CVM_MODBUS_DEVICE_FAILURE;
}

void setTimeouts(const ModbusApi& api, modbus_t* ctx, int timeoutMs) {
    const auto sec = static_cast<std::uint32_t>(timeoutMs / 1000);
    const auto usec = static_cast<std::uint32_t>(timeoutMs % 1000) * 1000u;
    api.set_response_timeout(ctx, sec, usec);
    api.set_byte_timeout(ctx, sec, usec);
}

}  // namespace

void ModbusClient::ContextDeleter::operator()(_modbus* ctx) const {
    api->close(ctx);
    api->free(ctx);
}

ModbusClient::ModbusClient(Endpoint endpoint, std::shared_ptr<const ModbusApi> api)
    : endpoint_(std::move(endpoint)), api_(std::move(api)) {}

ModbusClient::~ModbusClient() = default;

int ModbusClient::connect(int timeoutMs) {
    ctx_.reset();
    if (!api_) {
        return CVM_NETWORK_UNAVAILABLE;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(endpoint_.port);
    const int gai = ::getaddrinfo(endpoint_.host.c_str(), service.c_str(), &hints, &found);
    if (gai == EAI_MEMORY) {
        return CVM_INTERNAL_ERROR;
    }
    if (gai != 0) {
        return CVM_HOST_NOT_FOUND;
    }
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);

    // Try each address the name has (localhost may be ::1 and 127.0.0.1),
    // all within the one timeout.
    int code = CVM_HOST_NOT_FOUND;
    UniqueFd socket(-1);
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        code = connectOne(*ai, deadline, socket);
        if (code == CVM_NOERROR) {
            peerIPv4_ = ai->ai_family == AF_INET
                            ? ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr)
                            : 0;
            break;
        }
        if (code == CVM_NETWORK_TIMEOUT) {
            return code;
        }
    }
    if (code != CVM_NOERROR) {
        return code;
    }

    // libmodbus frames the requests; the socket is ours, so it never
    // connects by itself.
    std::unique_ptr<modbus_t, ContextDeleter> ctx(api_->new_tcp_pi(nullptr, service.c_str()),
                                                  ContextDeleter{api_.get()});
    if (!ctx) {
        return CVM_INTERNAL_ERROR;
    }
    api_->set_socket(ctx.get(), socket.release());
    api_->set_slave(ctx.get(), kUnitId);
    setTimeouts(*api_, ctx.get(), timeoutMs);
    ctx_ = std::move(ctx);
    return CVM_NOERROR;
}

int ModbusClient::ensureConnected(int timeoutMs) {
    if (!ctx_) {
        return connect(timeoutMs);
    }
    setTimeouts(*api_, ctx_.get(), timeoutMs);
    return CVM_NOERROR;
}

int ModbusClient::failed() {
    const int code = codeOfTransferErrno(errno);
    if (!isExceptionReply(code)) {
        // A late or partial reply would be taken for the next one's.
        ctx_.reset();
    }
    return code;
}

int ModbusClient::readRegisters(int address, int count, std::uint16_t* words, int timeoutMs) {
    if (const int rc = ensureConnected(timeoutMs); rc != CVM_NOERROR) {
        return rc;
    }
    const int rc = api_->read_registers(ctx_.get(), address, count, words);
    if (rc != count) {
        if (rc >= 0) {
            errno = EMBBADDATA;
        }
        return failed();
    }
    return CVM_NOERROR;
}

int ModbusClient::writeRegisters(int address, const std::vector<std::uint16_t>& words,
                                 int timeoutMs) {
    if (const int rc = ensureConnected(timeoutMs); rc != CVM_NOERROR) {
        return rc;
    }
    const int count = static_cast<int>(words.size());
    const int rc = count == 1 ? api_->write_register(ctx_.get(), address, words[0])
                              : api_->write_registers(ctx_.get(), address, count, words.data());
    if (rc != (count == 1 ? 1 : count)) {
        if (rc >= 0) {
            errno = EMBBADDATA;
        }
        return failed();
    }
    return CVM_NOERROR;
}

}  // namespace corvane_sim
