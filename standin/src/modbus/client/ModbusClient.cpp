#include "modbus/ModbusClient.h"

#include "modbus/ModbusApi.h"
#include "platform/UniqueFd.h"

#include <modbus.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>

namespace corvane_sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kWriteSingleRegister = 6;
constexpr std::uint8_t kWriteMultipleRegisters = 16;
constexpr std::uint8_t kExceptionBit = 0x80;

// Transaction id, protocol id, length of what follows, unit id.
constexpr int kHeaderBytes = 7;
// The length field counts the bytes after it: the unit id and the PDU.
constexpr int kBytesUpToLength = 6;

using Frame = std::array<std::uint8_t, MODBUS_TCP_MAX_ADU_LENGTH>;

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

Status CodeOfConnectErrno(int error)
{
    switch (error) {
    case ECONNREFUSED: return Status::ConnectionRefused;
    case ETIMEDOUT: return Status::NetworkTimeout;
    default: return Status::NetworkError;
    }
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A non-blocking connect we wait for ourselves: a blocking one could wait
// for the kernel's own retries, minutes past the caller's timeout.
Status ConnectOne(const addrinfo& ai, Clock::time_point deadline, UniqueFd& out)
{
    UniqueFd s(
        ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (s.Get() < 0) {
        return errno == EMFILE || errno == ENFILE ? Status::TooManyOpenFiles : Status::NetworkError;
    }
    if (::connect(s.Get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            return CodeOfConnectErrno(errno);
        }
        pollfd p{s.Get(), POLLOUT, 0};
        int rc = 0;
        do {
            rc = ::poll(&p, 1, RemainingMs(deadline));
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            return Status::NetworkTimeout;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (rc < 0 || ::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return Status::NetworkError;
        }
        if (error != 0) {
            return CodeOfConnectErrno(error);
        }
    }
    // libmodbus waits with select() before each read, so blocking is fine.
    const int flags = ::fcntl(s.Get(), F_GETFL);
    ::fcntl(s.Get(), F_SETFL, flags & ~O_NONBLOCK);
    // One request, one reply: don't let Nagle hold the request back.
    const int one = 1;
    ::setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = UniqueFd(s.Release());
    return Status::Ok;
}

using AddressList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// The addresses of the endpoint's host, for a TCP connection to `service`.
Status Resolve(const Endpoint& endpoint, const std::string& service, AddressList& out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(endpoint.host.c_str(), service.c_str(), &hints, &found);
    if (gai == EAI_MEMORY) {
        return Status::InternalError;
    }
    if (gai != 0) {
        return Status::HostNotFound;
    }
    out.reset(found);
    return Status::Ok;
}

// The address's IPv4 address, first octet high; 0 for any other family.
std::uint32_t IPv4Of(const addrinfo& ai)
{
    return ai.ai_family == AF_INET
               ? ntohl(reinterpret_cast<const sockaddr_in*>(ai.ai_addr)->sin_addr.s_addr)
               : 0;
}

// Tries each address the name has (localhost may be ::1 and 127.0.0.1), all
// within the one deadline: the first that takes the connection, or why the
// last one did not. A timeout leaves no time for the rest.
Status ConnectAny(const addrinfo* list, Clock::time_point deadline, UniqueFd& socket,
                  std::uint32_t& peerIPv4)
{
    Status code = Status::HostNotFound;
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        code = ConnectOne(*ai, deadline, socket);
        if (code == Status::Ok) {
            peerIPv4 = IPv4Of(*ai);
            return code;
        }
        if (code == Status::NetworkTimeout) {
            return code;
        }
    }
    return code;
}

Status CodeOfTransferErrno(int error)
{
    switch (error) {
    case EMBBADDATA:  // longer than any frame
        return Status::MalformedReply;
    case ETIMEDOUT: return Status::NetworkTimeout;
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case EBADF: return Status::ConnectionLost;
    default: return Status::NetworkError;
    }
}

// The exceptions with codes of their own; any other code is still the
// device's refusal. Exception 0 does not exist: such a reply contradicts itself.
Status CodeOfException(std::uint8_t exception)
{
    switch (exception) {
    case 0: return Status::MalformedReply;
    case MODBUS_EXCEPTION_ILLEGAL_FUNCTION: return Status::ModbusIllegalFunction;
    case MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS: return Status::ModbusIllegalDataAddress;
    case MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE: return Status::ModbusIllegalDataValue;
    case MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY: return Status::ModbusDeviceBusy;
    default: return Status::ModbusDeviceFailure;
    }
}

bool IsExceptionReply(Status status)
{
    return status == Status::ModbusIllegalFunction || status == Status::ModbusIllegalDataAddress ||
           status == Status::ModbusIllegalDataValue || status == Status::ModbusDeviceBusy ||
           status == Status::ModbusDeviceFailure;
}

// Gives libmodbus until `limit` to take the whole reply off the socket. With
// no byte timeout, its response timeout bounds the whole reply, not each
// wait, so a peer cannot keep it reading past the limit.
void LimitReceive(const ModbusApi& api, modbus_t* ctx, Clock::time_point limit)
{
    const int ms = std::max(RemainingMs(limit), 1);
    api.set_response_timeout(ctx, static_cast<std::uint32_t>(ms / 1000),
                             static_cast<std::uint32_t>(ms % 1000) * 1000u);
    api.set_byte_timeout(ctx, 0, 0);
}

void SetWord(std::uint8_t* at, unsigned word)
{
    at[0] = static_cast<std::uint8_t>(word >> 8);
    at[1] = static_cast<std::uint8_t>(word & 0xFFu);
}

void PutWord(std::vector<std::uint8_t>& out, unsigned word)
{
    out.resize(out.size() + 2);
    SetWord(&out[out.size() - 2], word);
}

unsigned WordAt(const std::uint8_t* bytes)
{
    return (unsigned{bytes[0]} << 8) | bytes[1];
}

// A request with room for its header, which Exchange() fills.
std::vector<std::uint8_t> NewRequest(std::uint8_t function, int address)
{
    std::vector<std::uint8_t> request(kHeaderBytes + 3);
    request[kHeaderBytes] = function;
    SetWord(&request[kHeaderBytes + 1], static_cast<unsigned>(address));
    return request;
}

// libmodbus frames the reply by its function code alone; everything else
// that ties it to the request is checked here. Gives the exception's code
// for an exception reply to the request.
Status CheckReply(const std::vector<std::uint8_t>& request, const std::uint8_t* reply, int length)
{
    const bool headerMatches =
        length > kHeaderBytes + 1 && WordAt(reply) == WordAt(request.data()) &&  // transaction
        WordAt(reply + 2) == 0 &&                                                // Modbus
        WordAt(reply + 4) == static_cast<unsigned>(length - kBytesUpToLength) &&
        reply[6] == request[6];  // unit
    if (!headerMatches) {
        return Status::MalformedReply;
    }
    const std::uint8_t function = request[kHeaderBytes];
    const std::uint8_t* pdu = reply + kHeaderBytes;
    const int pduLength = length - kHeaderBytes;
    if (pdu[0] == (function | kExceptionBit)) {
        return pduLength == 2 ? CodeOfException(pdu[1]) : Status::MalformedReply;
    }
    if (pdu[0] != function) {
        return Status::MalformedReply;
    }
    if (function == kReadHoldingRegisters) {
        const unsigned dataBytes = 2 * WordAt(request.data() + kHeaderBytes + 3);
        const bool complete =
            pdu[1] == dataBytes && static_cast<unsigned>(pduLength) == 2 + dataBytes;
        return complete ? Status::Ok : Status::MalformedReply;
    }
    // A write's reply echoes its address, and its value (6) or count (16).
    const auto echoed = request.begin() + kHeaderBytes + 1;
    return pduLength == 5 && std::equal(pdu + 1, pdu + 5, echoed) ? Status::Ok
                                                                  : Status::MalformedReply;
}

// The whole request within the deadline: a peer that stops reading must not
// hold the caller past its timeout.
Status SendAll(int fd, const std::vector<std::uint8_t>& bytes, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return CodeOfTransferErrno(errno);
        }
        pollfd p{fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, RemainingMs(deadline));
        if (rc == 0) {
            return Status::NetworkTimeout;
        }
        if (rc < 0 && errno != EINTR) {
            return Status::NetworkError;
        }
    }
    return Status::Ok;
}

// How many bytes of the reply to wait for: what the request's reply takes
// (an exception's, once its function code shows one), or less if the
// header says so. More would mean waiting for bytes a malformed reply never
// sends; libmodbus frames what comes, and the reply is checked after.
std::size_t ReplyBytesExpected(const std::vector<std::uint8_t>& request, const std::uint8_t* got,
                               std::size_t have)
{
    constexpr std::size_t kExceptionReplyBytes = kHeaderBytes + 2;
    const std::uint8_t function = request[kHeaderBytes];
    std::size_t expected = function == kReadHoldingRegisters
                               ? kHeaderBytes + 2 + 2 * WordAt(request.data() + kHeaderBytes + 3)
                               : kHeaderBytes + 5;
    if (have > kHeaderBytes && got[kHeaderBytes] == (function | kExceptionBit)) {
        expected = kExceptionReplyBytes;
    }
    if (have >= kBytesUpToLength) {
        const std::size_t announced = kBytesUpToLength + WordAt(got + 4);
        expected = std::min(expected, std::max<std::size_t>(announced, kHeaderBytes + 1));
    }
    return expected;
}

// Waits, reading nothing, until the reply has all arrived, the peer has
// closed or failed, no byte has come for `gapMs`, or the deadline has
// passed; libmodbus then takes what is there. Returns how long libmodbus
// may go on waiting: to the end of the current gap or the deadline,
// whichever is first. A peer that sends a byte now and then cannot hold
// the caller past the deadline.
Clock::time_point AwaitReply(int fd, const std::vector<std::uint8_t>& request, int gapMs,
                             Clock::time_point deadline)
{
    Frame peeked{};
    std::size_t have = 0;
    const auto gap = std::chrono::milliseconds(gapMs);
    auto quietUntil = std::min(Clock::now() + gap, deadline);
    bool woken = false;
    bool lowWaterRaised = false;
    for (;;) {
        const ssize_t n = ::recv(fd, peeked.data(), peeked.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            break;  // closed or failed: libmodbus reports it
        }
        if (n > 0 && static_cast<std::size_t>(n) > have) {
            have = static_cast<std::size_t>(n);
            quietUntil = std::min(Clock::now() + gap, deadline);
        } else if (woken) {
            break;  // readable with nothing new: closed after part of a reply
        }
        if (have >= peeked.size() || have >= ReplyBytesExpected(request, peeked.data(), have)) {
            break;
        }
        const int wait = RemainingMs(quietUntil);
        if (wait == 0) {
            break;
        }
        if (have > 0) {
            // Woken by the next byte, not by the ones already there.
            const int lowWater = static_cast<int>(have) + 1;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
            lowWaterRaised = true;
        }
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, wait);
        woken = rc > 0;
    }
    if (lowWaterRaised) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    }
    return quietUntil;
}

}  // namespace

void ModbusClient::ContextDeleter::operator()(_modbus* ctx) const
{
    api->close(ctx);
    api->free(ctx);
}

ModbusClient::ModbusClient(Endpoint endpoint, std::shared_ptr<const ModbusApi> api)
    : endpoint_(std::move(endpoint)), api_(std::move(api))
{
}

ModbusClient::~ModbusClient() = default;

Status ModbusClient::Connect(int timeoutMs)
{
    Drop();
    if (!api_) {
        return Status::NetworkUnavailable;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string service = std::to_string(endpoint_.port);
    AddressList addresses;
    UniqueFd socket;
    Status rc = Resolve(endpoint_, service, addresses);
    if (rc == Status::Ok) {
        rc = ConnectAny(addresses.get(), deadline, socket, peerIPv4_);
    }
    if (rc != Status::Ok) {
        return rc;
    }
    // libmodbus takes the replies off the socket; the socket is ours, so it
    // never connects by itself.
    std::unique_ptr<modbus_t, ContextDeleter> ctx(api_->new_tcp_pi(nullptr, service.c_str()),
                                                  ContextDeleter{api_.get()});
    if (!ctx) {
        return Status::InternalError;
    }
    socket_ = socket.Release();
    api_->set_socket(ctx.get(), socket_);
    ctx_ = std::move(ctx);
    return Status::Ok;
}

Status ModbusClient::EnsureConnected(int timeoutMs)
{
    return ctx_ ? Status::Ok : Connect(timeoutMs);
}

void ModbusClient::Drop()
{
    ctx_.reset();
    socket_ = -1;
}

// libmodbus waits for a reply with select(), which cannot watch a descriptor
// numbered FD_SETSIZE or more (glibc aborts the process instead). A socket
// opened while every lower number was taken moves down once one is free;
// until then the connection stays, unused.
Status ModbusClient::KeepSelectable()
{
    if (socket_ < FD_SETSIZE) {
        return Status::Ok;
    }
    UniqueFd low(::fcntl(socket_, F_DUPFD_CLOEXEC, 3));
    if (low.Get() < 0 || low.Get() >= FD_SETSIZE) {
        return Status::TooManyOpenFiles;
    }
    const UniqueFd high(socket_);
    socket_ = low.Release();
    api_->set_socket(ctx_.get(), socket_);
    return Status::Ok;
}

Status ModbusClient::Exchange(std::vector<std::uint8_t>& request, std::uint8_t* reply,
                              int timeoutMs)
{
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    const auto deadline = Clock::now() + kTimeoutsPerRequest * timeout;
    if (const Status rc = EnsureConnected(timeoutMs); rc != Status::Ok) {
        return rc;
    }
    if (const Status rc = KeepSelectable(); rc != Status::Ok) {
        return rc;
    }
    transaction_ = static_cast<std::uint16_t>(transaction_ + 1);
    SetWord(&request[0], transaction_);
    SetWord(&request[2], 0);  // Modbus
    SetWord(&request[4], static_cast<unsigned>(request.size() - kBytesUpToLength));
    request[6] = static_cast<std::uint8_t>(endpoint_.unit);

    Status rc = SendAll(socket_, request, std::min(Clock::now() + timeout, deadline));
    if (rc == Status::Ok) {
        LimitReceive(*api_, ctx_.get(), AwaitReply(socket_, request, timeoutMs, deadline));
        const int length = api_->receive_confirmation(ctx_.get(), reply);
        rc = length < 0 ? CodeOfTransferErrno(errno) : CheckReply(request, reply, length);
    }
    if (rc != Status::Ok && !IsExceptionReply(rc)) {
        // A late or partial reply would be taken for the next one's.
        Drop();
    }
    return rc;
}

Status ModbusClient::ReadRegisters(int address, int count, std::uint16_t* words, int timeoutMs)
{
    auto request = NewRequest(kReadHoldingRegisters, address);
    PutWord(request, static_cast<unsigned>(count));
    Frame reply{};
    if (const Status rc = Exchange(request, reply.data(), timeoutMs); rc != Status::Ok) {
        return rc;
    }
    const std::uint8_t* data = reply.data() + kHeaderBytes + 2;
    for (int i = 0; i < count; ++i) {
        words[i] = static_cast<std::uint16_t>(WordAt(data + 2 * i));
    }
    return Status::Ok;
}

Status ModbusClient::WriteRegisters(int address, const std::vector<std::uint16_t>& words,
                                    int timeoutMs)
{
    const bool single = words.size() == 1;
    auto request = NewRequest(single ? kWriteSingleRegister : kWriteMultipleRegisters, address);
    if (!single) {
        PutWord(request, static_cast<unsigned>(words.size()));
        request.push_back(static_cast<std::uint8_t>(2 * words.size()));
    }
    for (const std::uint16_t word : words) {
        PutWord(request, word);
    }
    Frame reply{};
    return Exchange(request, reply.data(), timeoutMs);
}

}  // namespace corvane_sim
