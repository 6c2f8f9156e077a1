#include "modbus/ModbusClient.h"

#include "ExceptionStatus.h"
#include "LineTiming.h"
#include "modbus/ModbusApi.h"
#include "modbus/protocol/Mbap.h"
#include "modbus/protocol/Pdu.h"
#include "platform/TcpSocket.h"
#include "text/Checksum.h"

#include <modbus.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace corvane_sim {

namespace {

using Clock = std::chrono::steady_clock;

// The record of an endpoint, by its host as given (any case) and port.
std::string EndpointName(const Endpoint& endpoint)
{
    std::string host = endpoint.host;
    for (char& c : host) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string name = "tcp-";
    AppendHex16(name, Fnv1a64(host + ":" + std::to_string(endpoint.port)));
    return name;
}

static_assert(kMaxTcpAduBytes == MODBUS_TCP_MAX_ADU_LENGTH,
              "libmodbus takes a reply into a buffer of the protocol's largest ADU");
using ReplyAdu = std::array<std::uint8_t, kMaxTcpAduBytes>;

int RemainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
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

// libmodbus frames the reply by its function code alone; everything else
// that ties it to the request is checked here. Gives the exception's code
// for an exception reply to the request.
Status CheckReplyAdu(const std::vector<std::uint8_t>& request, const std::uint8_t* reply,
                     int length)
{
    if (length <= static_cast<int>(kMbapHeaderBytes) + 1) {
        return Status::MalformedReply;
    }
    const MbapHeader sent = MbapHeaderAt(request.data());
    const MbapHeader got = MbapHeaderAt(reply);
    if (got.transaction != sent.transaction || got.protocol != kModbusProtocolId ||
        TcpAduBytes(got.length) != static_cast<std::size_t>(length) || got.unit != sent.unit) {
        return Status::MalformedReply;
    }
    const ReplyCheck check = CheckReply(request.data() + kMbapHeaderBytes, reply + kMbapHeaderBytes,
                                        length - kMbapHeaderBytes);
    switch (check.verdict) {
    case ReplyCheck::Verdict::Answer: return Status::Ok;
    case ReplyCheck::Verdict::Exception: return StatusOfException(check.exception);
    default: return Status::MalformedReply;
    }
}

// How many bytes of the reply to wait for: what the request's reply takes
// (an exception's, once its function code shows one), or less if the
// header says so. More would mean waiting for bytes a malformed reply never
// sends; libmodbus frames what comes, and the reply is checked after.
std::size_t ReplyBytesExpected(const std::vector<std::uint8_t>& request, const std::uint8_t* got,
                               std::size_t have)
{
    const std::uint8_t* requestPdu = request.data() + kMbapHeaderBytes;
    std::size_t expected = kMbapHeaderBytes + AnswerPduBytes(requestPdu);
    if (have > kMbapHeaderBytes && got[kMbapHeaderBytes] == (requestPdu[0] | kExceptionBit)) {
        expected = kMbapHeaderBytes + kExceptionPduBytes;
    }
    if (have >= kMbapBytesUpToLength) {
        const std::size_t announced = TcpAduBytes(WordAt(got + 4));
        expected = std::min(expected, std::max(announced, kMbapHeaderBytes + 1));
    }
    return expected;
}

// Waits, reading nothing, until the reply has all arrived, the peer has
// closed or failed, no byte has come for `gapMs`, or the deadline has
// passed; libmodbus then takes what is there. Returns how long libmodbus
// may go on waiting: to the end of the current gap or the deadline,
// whichever is first. A peer that sends a byte now and then cannot hold
// the caller past the deadline.
Clock::time_point AwaitReply(TcpSocket::Value socket, const std::vector<std::uint8_t>& request,
                             int gapMs, Clock::time_point deadline)
{
    ReplyAdu peeked{};
    std::size_t have = 0;
    const auto gap = std::chrono::milliseconds(gapMs);
    auto quietUntil = std::min(Clock::now() + gap, deadline);
    bool woken = false;
    for (;;) {
        const Peeked now = PeekSocket(socket, peeked.data(), peeked.size());
        if (now.closed) {
            break;  // closed or failed: libmodbus reports it
        }
        if (now.bytes > have) {
            have = now.bytes;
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
        woken = AwaitMoreBytes(socket, have, wait);
    }
    return quietUntil;
}

}  // namespace

void ModbusClient::ContextDeleter::operator()(_modbus* ctx) const
{
    api->close(ctx);
    api->free(ctx);
}

ModbusClient::ModbusClient(Endpoint endpoint, std::shared_ptr<const ModbusApi> api, LineRules rules)
    : PduTransport(rules.busy),
      endpoint_(std::move(endpoint)),
      api_(std::move(api)),
      rules_(std::move(rules))
{
    if (rules_.gap && rules_.gap->count() > 0) {
        timing_ =
            std::make_unique<LineTiming>(*rules_.gap, rules_.recordFolder, EndpointName(endpoint_));
    }
}

ModbusClient::~ModbusClient() = default;

Status ModbusClient::Connect(int timeoutMs)
{
    Drop();
    Clock::duration connecting{};
    return EnsureConnected(timeoutMs, connecting);
}

Status ModbusClient::ConnectSocket(int timeoutMs)
{
    Drop();
    if (!api_) {
        return Status::NetworkUnavailable;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TcpSocket socket;
    if (const Status rc = ConnectTcp(endpoint_.host, endpoint_.port, deadline, socket, peerIPv4_);
        rc != Status::Ok) {
        return rc;
    }
    // libmodbus takes the replies off the socket; the socket is ours, so it
    // never connects by itself.
    std::unique_ptr<modbus_t, ContextDeleter> ctx(
        api_->new_tcp_pi(nullptr, std::to_string(endpoint_.port).c_str()),
        ContextDeleter{api_.get()});
    if (!ctx) {
        return Status::InternalError;
    }
    socket_ = socket.Release();
    api_->set_socket(ctx.get(), static_cast<int>(socket_));
    ctx_ = std::move(ctx);
    return Status::Ok;
}

Status ModbusClient::EnsureConnected(int timeoutMs, Clock::duration& connecting)
{
    connecting = Clock::duration::zero();
    if (ctx_) {
        return Status::Ok;
    }
    const auto start = Clock::now();
    const Status rc = ConnectSocket(timeoutMs);
    connecting = Clock::now() - start;
    if (rc == Status::Ok) {
        std::this_thread::sleep_for(rules_.connectPause);
    }
    return rc;
}

void ModbusClient::Drop()
{
    ctx_.reset();
    socket_ = -1;
}

// A socket libmodbus could not wait on moves where it can (see
// KeepSelectable); until it can, the connection stays, unused.
Status ModbusClient::KeepSelectable()
{
    TcpSocket socket(socket_);
    const Status rc = corvane_sim::KeepSelectable(socket);
    if (rc != Status::Ok) {
        socket.Release();  // still libmodbus's
        return rc;
    }
    if (socket.Get() != socket_) {
        socket_ = socket.Release();
        api_->set_socket(ctx_.get(), static_cast<int>(socket_));
    } else {
        socket.Release();
    }
    return Status::Ok;
}

Status ModbusClient::Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                              int timeoutMs, Clock::time_point notAfter)
{
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    Clock::duration connecting{};
    if (const Status rc = EnsureConnected(timeoutMs, connecting); rc != Status::Ok) {
        return rc;
    }
    if (const Status rc = KeepSelectable(); rc != Status::Ok) {
        return rc;
    }
    if (!timing_) {
        const auto deadline = Clock::now() + kTimeoutsPerRequest * timeout - connecting;
        return Transfer(requestPdu, reply, timeoutMs, std::min(deadline, notAfter));
    }
    // Another process's request to the endpoint ends within its deadline.
    const LineTiming::Turn turn = timing_->Begin(kTimeoutsPerRequest * timeout);
    std::this_thread::sleep_until(turn.sendAfter);
    const auto deadline = Clock::now() + kTimeoutsPerRequest * timeout - connecting;
    const Status rc = Transfer(requestPdu, reply, timeoutMs, std::min(deadline, notAfter));
    // A late reply is told apart by its transaction id, or goes with the
    // connection a failure drops.
    timing_->Ended(Clock::now());
    return rc;
}

Status ModbusClient::Transfer(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                              int timeoutMs, Clock::time_point deadline)
{
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    transaction_ = static_cast<std::uint16_t>(transaction_ + 1);
    std::vector<std::uint8_t> request;
    request.reserve(kMbapHeaderBytes + requestPdu.size());
    BeginTcpAdu(request, transaction_, static_cast<std::uint8_t>(endpoint_.unit));
    request.insert(request.end(), requestPdu.begin(), requestPdu.end());
    EndTcpAdu(request, 0);

    Status rc = Status::Ok;
    if (const int error = SendAll(socket_, request.data(), request.size(),
                                  std::min(Clock::now() + timeout, deadline));
        error != 0) {
        rc = CodeOfTransferErrno(error);
    } else {
        LimitReceive(*api_, ctx_.get(), AwaitReply(socket_, request, timeoutMs, deadline));
        ClearTransferError();
        const int length = api_->receive_confirmation(ctx_.get(), reply);
        rc = length < 0 ? CodeOfTransferErrno(LastTransferErrno())
                        : CheckReplyAdu(request, reply, length);
    }
    if (rc != Status::Ok && !IsExceptionStatus(rc)) {
        // A late or partial reply would be taken for the next one's.
        Drop();
    }
    return rc;
}

std::size_t ModbusClient::ReplyPduOffset() const
{
    return kMbapHeaderBytes;
}

}  // namespace corvane_sim
