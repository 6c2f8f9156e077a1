#include "TcpServer.h"

#include "MbapFramer.h"
#include "RequestHandler.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace corvane_sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 64;
constexpr std::size_t kReadChunk = 4096;
constexpr int kSendBuffer = 64 * 1024;
// After a failed accept (out of descriptors, say), accepting waits this
// long, or until a client leaves.
constexpr std::chrono::milliseconds kAcceptPause{100};

struct Connection {
    UniqueFd fd;
    MbapFramer framer;
    std::vector<std::uint8_t> unsent;
    std::size_t sentUpTo = 0;
    Clock::time_point lastProgress;
    bool readingDone = false;  // the client closed its side, or sent what cannot be framed

    std::size_t Pending() const { return unsent.size() - sentUpTo; }
};

class Server {
public:
    Server(int listener, int stop, RegisterServer& registers, const ServerLimits& limits)
        : listener_(listener), stop_(stop), registers_(registers), limits_(limits)
    {
    }

    // False if waiting failed (errno says why).
    bool Run();

private:
    int PollTimeout(Clock::time_point now) const;
    void AcceptClients(Clock::time_point now);
    void Serve(Connection& c, short revents, Clock::time_point now);
    void Receive(Connection& c, Clock::time_point now);
    bool Answer(Connection& c);
    void Flush(Connection& c, Clock::time_point now);
    void Drop(Connection& c, bool reset);

    int listener_;
    int stop_;
    RegisterServer& registers_;
    const ServerLimits limits_;
    std::vector<Connection> connections_;
    Clock::time_point acceptPausedUntil_;
    MbapFrame frame_;  // reused: its buffer stays allocated
};

bool Server::Run()
{
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = Clock::now();
        // A client stuck on either side makes no progress and goes; a reset
        // frees what the kernel still holds for it.
        for (Connection& c : connections_) {
            if (now - c.lastProgress >= limits_.idleTimeout) {
                Drop(c, true);
            }
        }
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [](const Connection& c) { return c.fd.Get() < 0; }),
                           connections_.end());

        fds.clear();
        fds.push_back({stop_, POLLIN, 0});
        fds.push_back({now >= acceptPausedUntil_ ? listener_ : -1, POLLIN, 0});
        for (const Connection& c : connections_) {
            short events = 0;
            if (!c.readingDone && c.Pending() < limits_.maxUnsent) {
                events |= POLLIN;
            }
            if (c.Pending() > 0) {
                events |= POLLOUT;
            }
            fds.push_back({c.fd.Get(), events, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), PollTimeout(now));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (fds[0].revents != 0) {
            return true;
        }
        const auto woke = Clock::now();
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            if (fds[i + 2].revents != 0) {
                Serve(connections_[i], fds[i + 2].revents, woke);
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            AcceptClients(woke);
        }
    }
}

// Until the nearest idle deadline or the end of an accept pause; no timeout
// when neither is due.
int Server::PollTimeout(Clock::time_point now) const
{
    auto next = Clock::time_point::max();
    for (const Connection& c : connections_) {
        next = std::min(next, c.lastProgress + limits_.idleTimeout);
    }
    if (acceptPausedUntil_ > now) {
        next = std::min(next, acceptPausedUntil_);
    }
    if (next == Clock::time_point::max()) {
        return -1;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::max<decltype(wait)>(wait, 0));
}

void Server::AcceptClients(Clock::time_point now)
{
    for (;;) {
        UniqueFd client(::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.Get() < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;  // that one was reset while it waited
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory, most likely: retrying at
                // once would only spin.
                acceptPausedUntil_ = now + kAcceptPause;
            }
            return;
        }
        // Closed at once rather than left queued: the client learns now.
        if (connections_.size() >= static_cast<std::size_t>(limits_.maxClients)) {
            continue;
        }
        // Replies are small and each is wanted at once.
        const int one = 1;
        ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A fixed send buffer: the kernel would otherwise let it grow to
        // megabytes for a client that takes nothing, each step looking like
        // progress.
        ::setsockopt(client.Get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        Connection c;
        c.fd = std::move(client);
        c.lastProgress = now;
        connections_.push_back(std::move(c));
    }
}

void Server::Serve(Connection& c, short revents, Clock::time_point now)
{
    if ((revents & (POLLERR | POLLNVAL)) != 0) {
        Drop(c, false);
        return;
    }
    if ((revents & POLLOUT) != 0) {
        Flush(c, now);
    }
    if (c.fd.Get() >= 0 && (revents & (POLLIN | POLLHUP)) != 0) {
        Receive(c, now);
    }
    for (bool more = c.fd.Get() >= 0; more;) {
        more = Answer(c);
        Flush(c, now);
        more = more && c.fd.Get() >= 0 && c.Pending() < limits_.maxUnsent;
    }
    // A client done sending gets its replies, then the close; one gone
    // both ways gets nothing more.
    if (c.fd.Get() >= 0 && ((c.readingDone && c.Pending() == 0) || (revents & POLLHUP) != 0)) {
        Drop(c, false);
    }
}

void Server::Receive(Connection& c, Clock::time_point now)
{
    std::uint8_t buffer[kReadChunk];
    const ssize_t n = ::recv(c.fd.Get(), buffer, sizeof buffer, 0);
    if (n > 0) {
        c.framer.Feed(buffer, static_cast<std::size_t>(n));
        c.lastProgress = now;
    } else if (n == 0) {
        c.readingDone = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Drop(c, false);
    }
}

// Answers the requests received whole, up to the limit of unsent replies;
// true when it stopped there with more perhaps waiting.
bool Server::Answer(Connection& c)
{
    while (c.Pending() < limits_.maxUnsent) {
        const auto result = c.framer.Next(frame_);
        if (result == MbapFramer::Result::NeedMore) {
            return false;
        }
        if (result == MbapFramer::Result::Broken) {
            c.readingDone = true;
            return false;
        }
        const auto reply = AnswerRequest(registers_, frame_);
        if (c.sentUpTo == c.unsent.size()) {
            c.unsent.clear();
            c.sentUpTo = 0;
        }
        c.unsent.insert(c.unsent.end(), reply.begin(), reply.end());
    }
    return true;
}

void Server::Flush(Connection& c, Clock::time_point now)
{
    while (c.Pending() > 0) {
        const ssize_t n = ::send(c.fd.Get(), c.unsent.data() + c.sentUpTo, c.Pending(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.sentUpTo += static_cast<std::size_t>(n);
            c.lastProgress = now;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        Drop(c, false);
        return;
    }
    if (c.Pending() == 0) {
        c.unsent.clear();
        c.sentUpTo = 0;
    } else if (c.sentUpTo >= kReadChunk) {
        c.unsent.erase(c.unsent.begin(),
                       c.unsent.begin() + static_cast<std::ptrdiff_t>(c.sentUpTo));
        c.sentUpTo = 0;
    }
}

void Server::Drop(Connection& c, bool reset)
{
    if (reset) {
        const linger abortive{1, 0};
        ::setsockopt(c.fd.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    c.fd.Close();
    // A place is free again.
    acceptPausedUntil_ = Clock::time_point();
}

}  // namespace

UniqueFd ListenTcp(const std::string& address, int port, std::string& error)
{
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
        rc != 0) {
        error = ::gai_strerror(rc);
        return UniqueFd();
    }
    UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // A restart must not wait for the last run's connections to time out.
    const int one = 1;
    const bool ok = fd.Get() >= 0 &&
                    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                    ::bind(fd.Get(), found->ai_addr, found->ai_addrlen) == 0 &&
                    ::listen(fd.Get(), kBacklog) == 0;
    const int reason = errno;
    ::freeaddrinfo(found);
    if (!ok) {
        error = std::strerror(reason);
        return UniqueFd();
    }
    return fd;
}

int BoundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    return address.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

bool ServeClients(int listener, int stop, RegisterServer& registers, const ServerLimits& limits)
{
    return Server(listener, stop, registers, limits).Run();
}

}  // namespace corvane_sim
