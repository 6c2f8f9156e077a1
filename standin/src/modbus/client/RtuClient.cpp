#include "modbus/RtuClient.h"

#include "ExceptionStatus.h"
#include "modbus/ModbusApi.h"
#include "modbus/protocol/Pdu.h"
#include "modbus/protocol/Rtu.h"
#include "platform/SerialPort.h"

#include <modbus.h>

#include <array>
#include <cerrno>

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

RtuClient::RtuClient(SerialLine line, bool rs485, std::shared_ptr<const ModbusApi> api)
    : line_(std::move(line)), rs485_(rs485), api_(std::move(api))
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
    if (rs485_ && api_->rtu_set_serial_mode(ctx.get(), MODBUS_RTU_RS485) != 0) {
        return Status::SerialSettingsRefused;  // the driver has no RS-485 mode
    }
    port_ = std::move(port);
    ctx_ = std::move(ctx);
    return Status::Ok;
}

Status RtuClient::Exchange(const std::vector<std::uint8_t>& requestPdu, std::uint8_t* reply,
                           int timeoutMs)
{
    if (!ctx_) {
        return api_ ? Status::InternalError : Status::NetworkUnavailable;
    }
    // What a late or broken reply left would be taken for this one's.
    api_->flush(ctx_.get());

    std::vector<std::uint8_t> request;
    request.reserve(kUnitBytes + requestPdu.size());
    request.push_back(static_cast<std::uint8_t>(line_.unit));
    request.insert(request.end(), requestPdu.begin(), requestPdu.end());
    if (api_->send_raw_request(ctx_.get(), request.data(), static_cast<int>(request.size())) < 0) {
        return CodeOfTransferErrno(errno);
    }
    // No byte timeout: the response timeout then bounds the whole reply, so
    // a device trickling bytes cannot hold the caller longer.
    api_->set_response_timeout(ctx_.get(), static_cast<std::uint32_t>(timeoutMs / 1000),
                               static_cast<std::uint32_t>(timeoutMs % 1000) * 1000u);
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
