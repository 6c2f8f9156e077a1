#include "SerialServer.h"

#include "RequestHandler.h"
#include "modbus/protocol/Rtu.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace corvane_sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A frame ends after the line's silence, of 3.5 characters of 11 bits as
// Modbus counts them. Pseudo-terminals and USB adapters deliver bytes in
// bursts with gaps of their own, so a frame that is still short of its
// function's length is given far longer to complete.
constexpr int kBitsPerCharacter = 11;
constexpr milliseconds kPartialFramePatience{500};
// Sending a reply: the far end may be gone, and a port that takes no bytes
// must not stop the server from seeing SIGTERM for long.
constexpr milliseconds kSendPatience{1000};

bool SendAll(int port, const std::vector<std::uint8_t>& bytes)
{
    const auto deadline = Clock::now() + kSendPatience;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(port, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{port, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

class LineServer {
public:
    LineServer(int port, int baud, std::optional<int> unit, RegisterServer& registers)
        : port_(port),
          silence_(RtuSilence(baud, kBitsPerCharacter)),
          unit_(unit),
          registers_(registers)
    {
    }

    // Takes what the port has; false once it cannot be read at all.
    bool Receive()
    {
        std::uint8_t chunk[kMaxRtuAduBytes];
        for (;;) {
            const ssize_t n = ::read(port_, chunk, sizeof chunk);
            if (n > 0) {
                pending_.insert(pending_.end(), chunk, chunk + n);
                last_ = Clock::now();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return true;
            }
            // The far end of a pseudo-terminal gone (EIO), or end of input:
            // nothing to serve until it comes back.
            return n == 0 || errno == EIO;
        }
    }

    // Answers each whole frame, and drops what silence has ended unfinished.
    // A frame is what comes before a silence, its CRC over all of it; a
    // request that is already as long as its function makes it, with a good
    // CRC there, is answered without waiting for the silence.
    void Serve()
    {
        for (;;) {
            if (pending_.empty()) {
                return;
            }
            const auto length = RtuRequestBytes(pending_.data(), pending_.size());
            const auto quiet = Clock::now() - last_;
            std::size_t take = 0;
            if (length && pending_.size() == *length && HasGoodCrc(pending_.data(), *length)) {
                take = *length;
            } else if (quiet >= silence_ && pending_.size() >= kRtuUnitBytes + kRtuCrcBytes &&
                       (!length || pending_.size() >= *length)) {
                take = pending_.size();
            } else if (quiet >= kPartialFramePatience || pending_.size() > kMaxRtuAduBytes) {
                pending_.clear();  // noise, or a frame cut short
                return;
            } else {
                return;
            }
            std::vector<std::uint8_t> frame(pending_.begin(), pending_.begin() + take);
            pending_.erase(pending_.begin(), pending_.begin() + take);
            if (!HasGoodCrc(frame.data(), frame.size())) {
                return;  // not a frame: nothing is answered
            }
            Answer(frame);
        }
    }

    // How long poll() may wait before Serve() has something to decide.
    int WaitMs() const
    {
        if (pending_.empty()) {
            return -1;
        }
        // Until the silence, and past it (a frame still short) until patience ends.
        const auto now = Clock::now();
        const auto next = now < last_ + silence_ ? last_ + silence_ : last_ + kPartialFramePatience;
        const auto ms = std::chrono::ceil<milliseconds>(next - now).count();
        return static_cast<int>(std::max<long long>(ms, 1));
    }

private:
    void Answer(const std::vector<std::uint8_t>& frame)
    {
        const std::uint8_t unit = frame[0];
        const bool broadcast = unit == kRtuBroadcastUnit;
        const bool ours = unit_ ? unit == *unit_ : unit >= 1 && unit <= 247;
        if (!broadcast && !ours) {
            return;  // another device's
        }
        const std::vector<std::uint8_t> pdu(frame.begin() + kRtuUnitBytes,
                                            frame.end() - kRtuCrcBytes);
        // Each request sees what other programs wrote before it came.
        registers_.MarkStale();
        std::vector<std::uint8_t> reply{unit};
        AppendReplyPdu(registers_, pdu, reply);
        if (broadcast) {
            return;
        }
        EndRtuAdu(reply);
        SendAll(port_, reply);
    }

    const int port_;
    const Clock::duration silence_;
    const std::optional<int> unit_;
    RegisterServer& registers_;
    std::vector<std::uint8_t> pending_;
    Clock::time_point last_ = Clock::now();
};

}  // namespace

bool ServeSerialLine(int port, int stop, int baud, std::optional<int> unit,
                     RegisterServer& registers)
{
    LineServer line(port, baud, unit, registers);
    bool hungUp = false;
    for (;;) {
        pollfd fds[2] = {{stop, POLLIN, 0}, {port, POLLIN, 0}};
        // A hung-up pseudo-terminal reads as ready at once: look again now
        // and then for its far end to come back.
        const int wait = hungUp ? 50 : line.WaitMs();
        const int rc = ::poll(fds, hungUp ? 1 : 2, wait);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            return true;
        }
        hungUp = false;
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (!line.Receive()) {
                return false;
            }
            hungUp = (fds[1].revents & POLLHUP) != 0;
        }
        line.Serve();
    }
}

}  // namespace corvane_sim
