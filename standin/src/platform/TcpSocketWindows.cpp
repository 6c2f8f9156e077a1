#include "platform/TcpSocket.h"

#include "TcpConnectEach.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cerrno>
#include <memory>

namespace corvane_sim {

namespace {

int RemainingMs(SocketClock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Winsock is started once for the process and left running: stopping it
// while libmodbus or the caller may still hold a socket would break them.
bool WinsockStarted()
{
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Winsock's errors as the errno values libmodbus and POSIX use.
int ErrnoOfWsa(int error)
{
    switch (error) {
    case 0: return 0;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN: return ECONNRESET;
    case WSAENOTCONN: return ENOTCONN;
    case WSAENOTSOCK: return EBADF;
    case WSAEMFILE: return EMFILE;
    case WSAEWOULDBLOCK: return EWOULDBLOCK;
    case WSAEINTR: return EINTR;
    default: return EIO;
    }
}

bool SetBlocking(SOCKET s, bool blocking)
{
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

Status CodeOfConnectError(int error)
{
    switch (error) {
    case WSAECONNREFUSED: return Status::ConnectionRefused;
    case WSAETIMEDOUT: return Status::NetworkTimeout;
    default: return Status::NetworkError;
    }
}

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

Status ConnectOne(const addrinfo& ai, SocketClock::time_point deadline, TcpSocket& out)
{
    // Not inherited: a program the caller starts must not keep the device's
    // connection open.
    const SOCKET raw = ::WSASocketW(ai.ai_family, ai.ai_socktype, ai.ai_protocol, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (raw == INVALID_SOCKET) {
        return ::WSAGetLastError() == WSAEMFILE || ::WSAGetLastError() == WSAENOBUFS
                   ? Status::TooManyOpenFiles
                   : Status::NetworkError;
    }
    TcpSocket s(static_cast<TcpSocket::Value>(raw));
    if (!SetBlocking(raw, false)) {
        return Status::NetworkError;
    }
    if (::connect(raw, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0) {
        const int error = ::WSAGetLastError();
        if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
            return CodeOfConnectError(error);
        }
        // A failed connect shows in the exception set on Windows, not as
        // writable.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(raw, &writable);
        FD_SET(raw, &failed);
        const int ms = RemainingMs(deadline);
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        const int rc = ::select(0, nullptr, &writable, &failed, &wait);
        if (rc == 0) {
            return Status::NetworkTimeout;
        }
        int soError = 0;
        int length = sizeof soError;
        if (rc < 0 || ::getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError),
                                   &length) != 0) {
            return Status::NetworkError;
        }
        if (soError != 0) {
            return CodeOfConnectError(soError);
        }
        if (!FD_ISSET(raw, &writable)) {
            return Status::NetworkError;
        }
    }
    if (!SetBlocking(raw, true)) {
        return Status::NetworkError;
    }
    const BOOL one = TRUE;
    ::setsockopt(raw, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    out = std::move(s);
    return Status::Ok;
}

std::uint32_t IPv4Of(const addrinfo& ai)
{
    return ai.ai_family == AF_INET
               ? ntohl(reinterpret_cast<const sockaddr_in*>(ai.ai_addr)->sin_addr.s_addr)
               : 0;
}

// Bytes waiting to be read; 0 if Winsock cannot say.
std::size_t Waiting(SOCKET s)
{
    u_long n = 0;
    return ::ioctlsocket(s, FIONREAD, &n) == 0 ? n : 0;
}

// Whether the peer has closed or the connection failed.
bool HungUp(SOCKET s)
{
    WSAPOLLFD p{s, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

template <>
bool TcpSocket::Close()
{
    const Value s = Release();
    return s == kNone || ::closesocket(static_cast<SOCKET>(s)) == 0;
}

Status ConnectTcp(const std::string& host, int port, SocketClock::time_point deadline,
                  TcpSocket& socket, std::uint32_t& peerIPv4)
{
    if (!WinsockStarted()) {
        return Status::NetworkError;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (gai == WSA_NOT_ENOUGH_MEMORY) {
        return Status::InternalError;
    }
    if (gai != 0) {
        return Status::HostNotFound;
    }
    const AddressList addresses(found);
    return ConnectEach(
        addresses.get(), [&](const addrinfo& ai) { return ConnectOne(ai, deadline, socket); },
        IPv4Of, peerIPv4);
}

int SendAll(TcpSocket::Value socket, const std::uint8_t* bytes, std::size_t count,
            SocketClock::time_point deadline)
{
    const auto s = static_cast<SOCKET>(socket);
    if (!SetBlocking(s, false)) {
        return ErrnoOfWsa(::WSAGetLastError());
    }
    int error = 0;
    std::size_t sent = 0;
    while (sent < count && error == 0) {
        const int n = ::send(s, reinterpret_cast<const char*>(bytes + sent),
                             static_cast<int>(count - sent), 0);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int wsa = ::WSAGetLastError();
        if (wsa != WSAEWOULDBLOCK) {
            error = ErrnoOfWsa(wsa);
            break;
        }
        WSAPOLLFD p{s, POLLWRNORM, 0};
        const int rc = ::WSAPoll(&p, 1, RemainingMs(deadline));
        if (rc == 0) {
            error = ETIMEDOUT;
        } else if (rc < 0) {
            error = ErrnoOfWsa(::WSAGetLastError());
        }
    }
    // libmodbus reads after select(), on a blocking socket, as on POSIX.
    SetBlocking(s, true);
    return error;
}

Peeked PeekSocket(TcpSocket::Value socket, std::uint8_t* buffer, std::size_t capacity)
{
    const auto s = static_cast<SOCKET>(socket);
    if (Waiting(s) == 0) {
        // Nothing to read: closed, or nothing yet. A peek now would block.
        return Peeked{HungUp(s), 0};
    }
    const int n = ::recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), MSG_PEEK);
    if (n <= 0) {
        return Peeked{true, 0};
    }
    return Peeked{false, static_cast<std::size_t>(n)};
}

bool AwaitMoreBytes(TcpSocket::Value socket, std::size_t have, int ms)
{
    const auto s = static_cast<SOCKET>(socket);
    if (have == 0) {
        WSAPOLLFD p{s, POLLRDNORM, 0};
        return ::WSAPoll(&p, 1, ms) > 0;
    }
    // Winsock has no low-water mark: a socket with bytes waiting stays
    // readable, so the count is looked at every few milliseconds instead.
    const auto until = SocketClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (Waiting(s) > have || HungUp(s)) {
            return true;
        }
        const int left = RemainingMs(until);
        if (left == 0) {
            return false;
        }
        ::Sleep(static_cast<DWORD>(left < 2 ? left : 2));
    }
}

Status KeepSelectable(TcpSocket&)
{
    // Winsock's select() takes a list of sockets, not a bit per number.
    return Status::Ok;
}

void ClearTransferError()
{
    errno = 0;
    ::WSASetLastError(0);
}

int LastTransferErrno()
{
    return errno != 0 ? errno : ErrnoOfWsa(::WSAGetLastError());
}

}  // namespace corvane_sim
