#include "modbus/RtuClient.h"

#include "ExceptionStatus.h"
#include "LineTiming.h"
#include "modbus/ModbusApi.h"
#include "modbus/protocol/Pdu.h"
#include "modbus/protocol/Rtu.h"
#include "platform/SerialPort.h"

#include <modbus.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

namespace corvane_sim {

namespace {

static_assert(kMaxRtuAduBytes == MODBUS_RTU_MAX_ADU_LENGTH,
              "libmodbus takes a reply into a buffer of the protocol's largest ADU");
constexpr int kUnitBytes = static_cast<int>(kRtuUnitBytes);
constexpr int kCrcBytes = static_cast<int>(kRtuCrcBytes);

Status CodeOfTransferErrno(int error)
{
    switch (error) {
    case ETIMEDOUT: return Status::NetworkTimeout;
    case EMBBADCRC: return Status::ReplyCrcError;
    case EMBBADDATA:
    case EMBBADSLAVE: return Status::MalformedReply;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF: return Status::ConnectionLost;  // an adapter unplugged
    default: return Status::NetworkError;
    }
}

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Start, data, parity and stop bits.
int BitsPerCharacter(const SerialLine& line)
{
    return 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
}

}  // namespace

void RtuClient::ContextDeleter::operator()(_modbus* ctx) const
{
    if (portIsLibmodbus) {
        api->close(ctx);
    } else {
        // The port is ours: libmodbus would put back terminal settings it
        // never read, and close it.
        api->set_socket(ctx, -1);
    }
    api->free(ctx);
}

RtuClient::RtuClient(SerialLine line, std::shared_ptr<const ModbusApi> api, LineRules rules)
    : PduTransport(rules.busy),
      line_(std::move(line)),
      rules_(std::move(rules)),
      api_(std::move(api))
{
}

RtuClient::~RtuClient() = default;

Status RtuClient::Open(int timeoutMs)
{
    if (!api_) {
        return Status::NetworkUnavailable;
    }
    NativeHandle port;
    const SerialSettings settings{line_.baud, line_.dataBits, line_.parity, line_.stopBits};
    if (const Status rc =
            OpenSerialPort(line_.port, settings, std::chrono::milliseconds(timeoutMs), port);
        rc != Status::Ok) {
        return rc;
    }
    if (const Status rc = KeepSelectable(port); rc != Status::Ok) {
        return rc;
    }
    const bool handOver = LibmodbusTakesTheHandle();
    if (rules_.echo && !handOver) {
        // libmodbus reads the port through a handle of its own: an echo
        // could not be taken off the line apart from the reply.
        return Status::SerialSettingsRefused;
    }
    const microseconds gap = std::max<microseconds>(
        rules_.gap.value_or(milliseconds(0)), RtuSilence(line_.baud, BitsPerCharacter(line_)));
    auto timing =
        std::make_unique<LineTiming>(gap, rules_.recordFolder, SerialLineName(port, line_.port));
    const std::string device = LibmodbusPortName(line_.port);
    std::unique_ptr<modbus_t, ContextDeleter> ctx(
        api_->new_rtu(device.c_str(), line_.baud, line_.parity, line_.dataBits, line_.stopBits),
        ContextDeleter{api_.get()});
    if (!ctx) {
        return Status::InternalError;
    }
    if (handOver) {
        api_->set_socket(ctx.get(), static_cast<int>(port.Get()));
    } else {
        // Checked and set: libmodbus opens it again for itself. Another
        // program taking it in between holds it.
        port.Close();
        if (api_->connect(ctx.get()) != 0) {
            // libmodbus says not why. The port checked once more does; if
            // it passes again, what failed was libmodbus's setting of it.
            NativeHandle again;
            const Status rc =
                OpenSerialPort(line_.port, settings, std::chrono::milliseconds(0), again);
            return rc == Status::Ok ? Status::SerialSettingsRefused : rc;
        }
        ctx.get_deleter().portIsLibmodbus = true;
    }
    if (api_->set_slave(ctx.get(), line_.unit) != 0) {
        return Status::InternalError;
    }
    if (rules_.rs485 && api_->rtu_set_serial_mode(ctx.get(), MODBUS_RTU_RS485) != 0) {
        return Status::SerialSettingsRefused;  // the driver has no RS-485 mode
    }
    port_ = std::move(port);
    ctx_ = std::move(ctx);
    timing_ = std::move(timing);
    std::this_thread::sleep_for(rules_.connectPause);
    return Status::Ok;
}

void RtuClient::AwaitTurn(int timeoutMs)
{
    const milliseconds timeout(timeoutMs);
    const LineTiming::Turn turn = timing_->Begin(kTimeoutsPerRequest * timeout);
    if (turn.dropUntil > Clock::now()) {
        // A request given up on may still be answered: what arrives until
        // then, and until the line falls quiet, is dropped; a line that never
        // does is not waited for past one more timeout.
        const auto latest = turn.dropUntil + timeout;
        auto quietFrom = Clock::now();
        std::array<std::uint8_t, kMaxRtuAduBytes> dropped{};
        for (;;) {
            const auto until =
                std::min(std::max(turn.dropUntil, quietFrom + timing_->Gap()), latest);
            if (Clock::now() >= until) {
                break;
            }
            if (ReadArriving(port_, dropped.data(), dropped.size(), until) > 0) {
                quietFrom = Clock::now();
            }
        }
    }
    std::this_thread::sleep_until(turn.sendAfter);
}

Status RtuClient::TakeEcho(const std::vector<std::uint8_t>& request, Clock::time_point deadline)
{
    std::array<std::uint8_t, kMaxRtuAduBytes> echo{};
    std::size_t have = 0;
    while (have < request.size()) {
        // No more than the echo: what follows is the reply, libmodbus's to read.
        const std::size_t got =
            ReadArriving(port_, echo.data() + have, request.size() - have, deadline);
        if (got == 0) {
            return Status::NetworkTimeout;
        }
        if (!std::equal(echo.begin() + have, echo.begin() + have + got, request.begin() + have)) {
            return Status::SerialEchoMismatch;
        }
        have += got;
    }
    return Status::Ok;
}

Status RtuClient::Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                           int timeoutMs, Clock::time_point notAfter)
{
    if (!ctx_) {
        return api_ ? Status::InternalError : Status::NetworkUnavailable;
    }
    AwaitTurn(timeoutMs);
    const Status rc = Transfer(requestPdu, reply, timeoutMs, notAfter);
    if (rc == Status::Ok || IsExceptionStatus(rc)) {
        timing_->Ended(Clock::now());
    } else {
        timing_->GaveUp(Clock::now(), milliseconds(timeoutMs));
    }
    return rc;
}

Status RtuClient::Transfer(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                           int timeoutMs, Clock::time_point notAfter)
{
    // What a late or broken reply left would be taken for this one's.
    api_->flush(ctx_.get());

    std::vector<std::uint8_t> request;
    request.reserve(kUnitBytes + requestPdu.size() + kCrcBytes);
    request.push_back(static_cast<std::uint8_t>(line_.unit));
    request.insert(request.end(), requestPdu.begin(), requestPdu.end());
    if (api_->send_raw_request(ctx_.get(), request.data(), static_cast<int>(request.size())) < 0) {
        return CodeOfTransferErrno(errno);
    }
    const milliseconds timeout(timeoutMs);
    auto deadline = std::min(Clock::now() + timeout, notAfter);
    if (rules_.echo) {
        EndRtuAdu(request);  // as libmodbus sent it
        if (const Status rc = TakeEcho(request, deadline); rc != Status::Ok) {
            return rc;
        }
        deadline = std::min(Clock::now() + timeout, notAfter);
    }
    const auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return Status::NetworkTimeout;
    }
    // No byte timeout: the response timeout then bounds the whole reply, so
    // a device trickling bytes cannot hold the caller longer.
    api_->set_response_timeout(ctx_.get(), static_cast<std::uint32_t>(left / 1000000),
                               static_cast<std::uint32_t>(left % 1000000));
    api_->set_byte_timeout(ctx_.get(), 0, 0);
    const int length = api_->receive_confirmation(ctx_.get(), reply);
    if (length < 0) {
        return CodeOfTransferErrno(errno);
    }
    // libmodbus says 0 for a frame from another unit, and frames by the
    // function code alone: the rest that ties a reply to its request is
    // checked here.
    if (length <= kUnitBytes + kCrcBytes || reply[0] != line_.unit) {
        return Status::MalformedReply;
    }
    const ReplyCheck check =
        CheckReply(requestPdu.data(), reply + kUnitBytes, length - kUnitBytes - kCrcBytes);
    switch (check.verdict) {
    case ReplyCheck::Verdict::Answer: return Status::Ok;
    case ReplyCheck::Verdict::Exception: return StatusOfException(check.exception);
    default: return Status::MalformedReply;
    }
}

std::size_t RtuClient::ReplyPduOffset() const
{
    return kRtuUnitBytes;
}

}  // namespace corvane_sim
