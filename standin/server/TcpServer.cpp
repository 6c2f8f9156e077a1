#include "TcpServer.h"

#include "RequestHandler.h"
#include "WriteRunner.h"
#include "modbus/protocol/Mbap.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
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
    std::uint64_t id = 0;
    UniqueFd fd;
    MbapFramer framer;
    std::vector<std::uint8_t> unsent;
    std::size_t sentUpTo = 0;
    Clock::time_point lastProgress;
    bool readingDone = false;  // the client closed its side, or sent what cannot be framed
    // A write of its own is being done: its later requests wait, unread.
    bool writing = false;
    std::uint32_t watched = 0;  // the events it is in the epoll set for
    // This round: something to answer or a reply to send, and what epoll said.
    bool ready = false;
    std::uint32_t events = 0;

    std::size_t Pending() const { return unsent.size() - sentUpTo; }
};

class Server {
public:
    // Throws std::system_error if the epoll set or the write thread cannot
    // be had.
    Server(int listener, int stop, RegisterServer& registers, const ServerLimits& limits);

    // False if waiting failed (errno says why).
    bool Run();

private:
    int WaitTimeout(Clock::time_point now) const;
    void Watch(int fd, void* tag, std::uint32_t events, int operation);
    void WatchClient(Connection& c);
    void WatchListener(Clock::time_point now);
    void AcceptClients(Clock::time_point now);
    void Receive(Connection& c);
    void TakeWritesDone();
    void MarkReady(Connection& c);
    void Serve(Connection& c, Clock::time_point now);
    bool Answer(Connection& c, Clock::time_point now);
    void StartReply(Connection& c);
    void Flush(Connection& c, Clock::time_point now);
    void Drop(Connection& c, bool reset);

    int listener_;
    int stop_;
    RegisterServer& registers_;
    const ServerLimits limits_;
    // One epoll set for every descriptor: waiting costs the same however
    // many there are, and nothing is registered again at each wait.
    UniqueFd epoll_;
    bool listening_ = false;  // the listener is in the set
    // Each in a place of its own, which the epoll set points to; one that
    // is dropped goes only at the start of the next round.
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<Connection*> ready_;
    std::vector<epoll_event> events_;
    std::uint64_t lastId_ = 0;
    Clock::time_point acceptPausedUntil_;
    TcpAdu request_;                       // reused: its buffer stays allocated
    std::vector<WriteRunner::Done> done_;  // likewise
    // Declared last, so it is stopped first: no write is done for a client
    // that has gone.
    WriteRunner writes_;
};

Server::Server(int listener, int stop, RegisterServer& registers, const ServerLimits& limits)
    : listener_(listener),
      stop_(stop),
      registers_(registers),
      limits_(limits),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      writes_(registers)
{
    if (epoll_.Get() < 0) {
        throw std::system_error(errno, std::generic_category(), "epoll_create1");
    }
    Watch(stop_, &stop_, EPOLLIN, EPOLL_CTL_ADD);
    Watch(writes_.ReadyFd(), &writes_, EPOLLIN, EPOLL_CTL_ADD);
}

void Server::Watch(int fd, void* tag, std::uint32_t events, int operation)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = tag;
    if (::epoll_ctl(epoll_.Get(), operation, fd, &event) != 0) {
        throw std::system_error(errno, std::generic_category(), "epoll_ctl");
    }
}

bool Server::Run()
{
    for (;;) {
        const auto now = Clock::now();
        // A client stuck on either side makes no progress and goes; a reset
        // frees what the kernel still holds for it. One whose write is being
        // done waits for the server, not the other way round.
        for (const auto& c : connections_) {
            if (!c->writing && now - c->lastProgress >= limits_.idleTimeout) {
                Drop(*c, true);
            }
        }
        connections_.erase(
            std::remove_if(connections_.begin(), connections_.end(),
                           [](const std::unique_ptr<Connection>& c) { return c->fd.Get() < 0; }),
            connections_.end());
        for (const auto& c : connections_) {
            WatchClient(*c);
        }
        WatchListener(now);

        events_.resize(connections_.size() + 3);
        const int count = ::epoll_wait(epoll_.Get(), events_.data(),
                                       static_cast<int>(events_.size()), WaitTimeout(now));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const auto woke = Clock::now();
        bool accept = false;
        bool writesDone = false;
        ready_.clear();
        for (int i = 0; i < count; ++i) {
            void* tag = events_[static_cast<std::size_t>(i)].data.ptr;
            if (tag == &stop_) {
                return true;
            }
            if (tag == &listener_) {
                accept = true;
            } else if (tag == &writes_) {
                writesDone = true;
            } else {
                auto& c = *static_cast<Connection*>(tag);
                c.events = events_[static_cast<std::size_t>(i)].events;
                MarkReady(c);
            }
        }
        // Everything received this round is in before the first read is
        // answered, so each read sees what was written before it arrived,
        // and the device's state is looked at once for all of them.
        registers_.MarkStale();
        for (Connection* c : ready_) {
            if ((c->events & (EPOLLIN | EPOLLHUP)) != 0) {
                Receive(*c);
            }
        }
        if (writesDone) {
            TakeWritesDone();
        }
        for (Connection* c : ready_) {
            Serve(*c, woke);
            c->ready = false;
            c->events = 0;
        }
        if (accept) {
            AcceptClients(woke);
        }
    }
}

// What the connection waits for: more requests unless it is done sending,
// its own write is being done or too many replies wait; room for replies
// that wait.
void Server::WatchClient(Connection& c)
{
    std::uint32_t events = 0;
    if (!c.readingDone && !c.writing && c.Pending() < limits_.maxUnsent) {
        events |= EPOLLIN;
    }
    if (c.Pending() > 0) {
        events |= EPOLLOUT;
    }
    if (events != c.watched) {
        Watch(c.fd.Get(), &c, events, EPOLL_CTL_MOD);
        c.watched = events;
    }
}

// The listener stays out of the set while accepting pauses.
void Server::WatchListener(Clock::time_point now)
{
    const bool wanted = now >= acceptPausedUntil_;
    if (wanted != listening_) {
        Watch(listener_, &listener_, EPOLLIN, wanted ? EPOLL_CTL_ADD : EPOLL_CTL_DEL);
        listening_ = wanted;
    }
}

// Until the nearest idle deadline or the end of an accept pause; no timeout
// when neither is due.
int Server::WaitTimeout(Clock::time_point now) const
{
    auto next = Clock::time_point::max();
    for (const auto& c : connections_) {
        if (!c->writing) {
            next = std::min(next, c->lastProgress + limits_.idleTimeout);
        }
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
        auto c = std::make_unique<Connection>();
        c->id = ++lastId_;
        c->fd = std::move(client);
        c->lastProgress = now;
        c->watched = EPOLLIN;
        epoll_event event{};
        event.events = c->watched;
        event.data.ptr = c.get();
        if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, c->fd.Get(), &event) != 0) {
            continue;  // out of memory: closed, as one over the limit
        }
        connections_.push_back(std::move(c));
    }
}

void Server::Receive(Connection& c)
{
    std::uint8_t buffer[kReadChunk];
    const ssize_t n = ::recv(c.fd.Get(), buffer, sizeof buffer, 0);
    if (n > 0) {
        c.framer.Feed(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
        c.readingDone = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Drop(c, false);
    }
}

// Each reply goes to its client, if still there, and the requests it held
// back are answered next.
void Server::TakeWritesDone()
{
    writes_.TakeDone(done_);
    if (done_.empty()) {
        return;
    }
    // What the writes changed is seen by the reads after them.
    registers_.MarkStale();
    for (WriteRunner::Done& done : done_) {
        const auto c = std::find_if(
            connections_.begin(), connections_.end(),
            [&](const std::unique_ptr<Connection>& c) { return c->id == done.client; });
        if (c != connections_.end() && (*c)->fd.Get() >= 0) {
            Connection& connection = **c;
            connection.writing = false;
            StartReply(connection);
            connection.unsent.insert(connection.unsent.end(), done.reply.begin(), done.reply.end());
            MarkReady(connection);
        }
    }
}

void Server::MarkReady(Connection& c)
{
    if (!c.ready) {
        c.ready = true;
        ready_.push_back(&c);
    }
}

void Server::Serve(Connection& c, Clock::time_point now)
{
    if (c.fd.Get() < 0) {
        return;
    }
    if ((c.events & EPOLLERR) != 0) {
        Drop(c, false);
        return;
    }
    if ((c.events & EPOLLOUT) != 0) {
        Flush(c, now);
    }
    bool more = false;
    do {
        more = c.fd.Get() >= 0 && Answer(c, now);
        if (c.fd.Get() >= 0) {
            Flush(c, now);
        }
    } while (more && c.fd.Get() >= 0 && c.Pending() < limits_.maxUnsent);
    // A client done sending gets its replies, then the close; one gone
    // both ways gets nothing more.
    if (c.fd.Get() >= 0 && ((c.readingDone && !c.writing && !more && c.Pending() == 0) ||
                            (c.events & EPOLLHUP) != 0)) {
        Drop(c, false);
    }
}

// Answers the requests received whole, up to the limit of unsent replies
// and up to the first write, which is handed to the write thread; true when
// it stopped at that limit with more perhaps waiting.
bool Server::Answer(Connection& c, Clock::time_point now)
{
    while (!c.writing && c.Pending() < limits_.maxUnsent) {
        const auto result = c.framer.Next(request_);
        if (result == MbapFramer::Result::NeedMore) {
            return false;
        }
        if (result == MbapFramer::Result::Broken) {
            c.readingDone = true;
            return false;
        }
        // A whole request is progress; the bytes of one trickling in are not.
        c.lastProgress = now;
        if (IsWrite(request_)) {
            c.writing = true;
            writes_.Submit(c.id, request_);
            return false;
        }
        StartReply(c);
        AnswerRequest(registers_, request_, c.unsent);
    }
    return !c.writing;
}

// Replies are appended to what the client has not taken yet; once it has
// taken everything, the buffer starts again from the front.
void Server::StartReply(Connection& c)
{
    if (c.sentUpTo == c.unsent.size()) {
        c.unsent.clear();
        c.sentUpTo = 0;
    }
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
    // Out of the set before the close: a copy of the socket elsewhere (in a
    // child the server's process forks, until it execs) would keep it there,
    // with events for a connection that is gone.
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, c.fd.Get(), nullptr);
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
    try {
        return Server(listener, stop, registers, limits).Run();
    } catch (const std::system_error& error) {
        errno = error.code().value();
        return false;
    }
}

}  // namespace corvane_sim
