#include "platform/SerialPort.h"

#include "FolderCommon.h"
#include "PosixFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>

namespace corvane_sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::pair<int, speed_t>, 13> kSpeeds{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

Status OfOpenErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
    case ENAMETOOLONG: return Status::SerialPortNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return Status::SerialPortPermissionDenied;
    case EBUSY: return Status::SerialPortBusy;
    case EMFILE:
    case ENFILE: return Status::TooManyOpenFiles;
    default: return Status::NotASerialPort;  // EISDIR, ETXTBSY, ...
    }
}

// Major numbers of the kernel's pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

// A pseudo-terminal has no parity bit, and glibc reports the one it could
// not set; the rest of the settings still hold.
bool IsPseudoTerminal(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && major(st.st_rdev) >= kFirstPtySlaveMajor &&
           major(st.st_rdev) <= kLastPtySlaveMajor;
}

// Raw bytes both ways, no modem lines waited for, reads that never block.
bool SetLine(int fd, const SerialSettings& settings)
{
    speed_t speed = 0;
    for (const auto& [baud, value] : kSpeeds) {
        if (baud == settings.baud) {
            speed = value;
        }
    }
    termios tios{};
    if (speed == 0 || ::tcgetattr(fd, &tios) != 0) {
        return false;
    }
    ::cfmakeraw(&tios);
    tios.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tios.c_cflag |= CLOCAL | CREAD | (settings.dataBits == 7 ? CS7 : CS8);
    if (settings.parity != 'N') {
        tios.c_cflag |= PARENB | (settings.parity == 'O' ? PARODD : 0);
        tios.c_iflag |= INPCK;
    }
    if (settings.stopBits == 2) {
        tios.c_cflag |= CSTOPB;
    }
    tios.c_cc[VMIN] = 0;
    tios.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tios, speed) != 0 || ::cfsetospeed(&tios, speed) != 0) {
        return false;
    }
    return ::tcsetattr(fd, TCSANOW, &tios) == 0 || (errno == EINVAL && IsPseudoTerminal(fd));
}

}  // namespace

Status OpenSerialPort(const std::string& name, const SerialSettings& settings,
                      std::chrono::milliseconds patience, NativeHandle& port)
{
    if (name.empty() || name.front() != '/') {
        return Status::SerialPortNotFound;  // COM3 and the like: Windows names
    }
    const auto deadline = Clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    for (;;) {
        // Non-blocking: an open must not wait for a modem's carrier.
        NativeHandle file(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        Status rc = Status::Ok;
        if (!file.Valid()) {
            rc = OfOpenErrno(errno);
        } else {
            struct stat st {};
            termios tios{};
            if (::fstat(FdOf(file), &st) != 0 || !S_ISCHR(st.st_mode) ||
                ::tcgetattr(FdOf(file), &tios) != 0) {
                return Status::NotASerialPort;
            }
            if (::flock(FdOf(file), LOCK_EX | LOCK_NB) != 0) {
                rc = errno == EWOULDBLOCK || errno == EINTR ? Status::SerialPortBusy
                                                            : Status::NotASerialPort;
            }
        }
        if (rc == Status::Ok) {
            if (!SetLine(FdOf(file), settings)) {
                return Status::SerialSettingsRefused;
            }
            ::tcflush(FdOf(file), TCIOFLUSH);
            port = std::move(file);
            return Status::Ok;
        }
        if (rc != Status::SerialPortBusy || Clock::now() >= deadline) {
            return rc;
        }
        BackOff(delay);
    }
}

Status KeepSelectable(NativeHandle& port)
{
    if (port.Get() < FD_SETSIZE) {
        return Status::Ok;
    }
    NativeHandle low(::fcntl(static_cast<int>(port.Get()), F_DUPFD_CLOEXEC, 3));
    if (!low.Valid() || low.Get() >= FD_SETSIZE) {
        return Status::TooManyOpenFiles;
    }
    port = std::move(low);
    return Status::Ok;
}

std::string SerialLineName(const NativeHandle& port, const std::string&)
{
    struct stat st {};
    if (::fstat(FdOf(port), &st) != 0) {
        return {};
    }
    return "tty-" + std::to_string(major(st.st_rdev)) + "-" + std::to_string(minor(st.st_rdev));
}

std::size_t ReadArriving(const NativeHandle& port, std::uint8_t* bytes, std::size_t room,
                         Clock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return 0;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000),
                            static_cast<long>(ns % 1000000000)};
        pollfd p{FdOf(port), POLLIN, 0};
        const int ready = ::ppoll(&p, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return 0;
        }
        const ssize_t n = ::read(FdOf(port), bytes, room);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // Hung up or failed: nothing will come, and polling again would spin.
        std::this_thread::sleep_until(deadline);
        return 0;
    }
}

bool LibmodbusTakesTheHandle()
{
    return true;
}

std::string LibmodbusPortName(const std::string& name)
{
    return name;
}

}  // namespace corvane_sim
