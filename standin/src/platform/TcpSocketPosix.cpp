#include "platform/TcpSocket.h"

#include "TcpConnectEach.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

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

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

Status CodeOfConnectErrno(int error)
{
    switch (error) {
    case ECONNREFUSED: return Status::ConnectionRefused;
    case ETIMEDOUT: return Status::NetworkTimeout;
    default: return Status::NetworkError;
    }
}

Status ConnectOne(const addrinfo& ai, SocketClock::time_point deadline, TcpSocket& out)
{
    TcpSocket s(
        ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
    if (!s.Valid()) {
        return errno == EMFILE || errno == ENFILE ? Status::TooManyOpenFiles : Status::NetworkError;
    }
    const int fd = static_cast<int>(s.Get());
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            return CodeOfConnectErrno(errno);
        }
        pollfd p{fd, POLLOUT, 0};
        int rc = 0;
        do {
            rc = ::poll(&p, 1, RemainingMs(deadline));
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            return Status::NetworkTimeout;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return Status::NetworkError;
        }
        if (error != 0) {
            return CodeOfConnectErrno(error);
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(s);
    return Status::Ok;
}

std::uint32_t IPv4Of(const addrinfo& ai)
{
    return ai.ai_family == AF_INET
               ? ntohl(reinterpret_cast<const sockaddr_in*>(ai.ai_addr)->sin_addr.s_addr)
               : 0;
}

}  // namespace

template <>
bool TcpSocket::Close()
{
    const Value fd = Release();
    return fd == kNone || ::close(static_cast<int>(fd)) == 0;
}

Status ConnectTcp(const std::string& host, int port, SocketClock::time_point deadline,
                  TcpSocket& socket, std::uint32_t& peerIPv4)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (gai == EAI_MEMORY) {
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
    const int fd = static_cast<int>(socket);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::send(fd, bytes + sent, count - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        pollfd p{fd, POLLOUT, 0};
        const int rc = ::poll(&p, 1, RemainingMs(deadline));
        if (rc == 0) {
            return ETIMEDOUT;
        }
        if (rc < 0 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

Peeked PeekSocket(TcpSocket::Value socket, std::uint8_t* buffer, std::size_t capacity)
{
    const ssize_t n = ::recv(static_cast<int>(socket), buffer, capacity, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return Peeked{true, 0};
    }
    return Peeked{false, n > 0 ? static_cast<std::size_t>(n) : 0};
}

bool AwaitMoreBytes(TcpSocket::Value socket, std::size_t have, int ms)
{
    const int fd = static_cast<int>(socket);
    if (have > 0) {
        // Woken by the next byte, not by the ones already there.
        const int lowWater = static_cast<int>(have) + 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
    }
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, ms);
    if (have > 0) {
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    }
    return rc > 0;
}

Status KeepSelectable(TcpSocket& socket)
{
    if (socket.Get() < FD_SETSIZE) {
        return Status::Ok;
    }
    TcpSocket low(::fcntl(static_cast<int>(socket.Get()), F_DUPFD_CLOEXEC, 3));
    if (!low.Valid() || low.Get() >= FD_SETSIZE) {
        return Status::TooManyOpenFiles;
    }
    socket = std::move(low);
    return Status::Ok;
}

void ClearTransferError()
{
    errno = 0;
}

int LastTransferErrno()
{
    return errno;
}

}  // namespace corvane_sim
