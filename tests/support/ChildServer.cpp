#include "support/ChildServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// Standard input and output are pipes to this process; the state folder is the server's own.
ChildOptions ChildOptionsFor(const std::string& stateFolder)
{
    ChildOptions options;
    options.environment["CVM_SIM_STATE_DIR"] = stateFolder;
    return options;
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace

ChildServer::ChildServer(const std::vector<std::string>& argv,
                         std::chrono::milliseconds startTimeout, const std::string& stateSubfolder)
    : stateFolder_(stateSubfolder.empty() ? state_.Path() : state_.Path() + "/" + stateSubfolder),
      child_(argv, ChildOptionsFor(stateFolder_))
{
    const auto deadline = Clock::now() + startTimeout;
    try {
        for (;;) {
            const std::string line = ReadLine(deadline);
            const auto at = line.rfind("port ");
            if (at != std::string::npos) {
                // "port N" over TCP; "port /dev/..." on a serial line, with no number.
                const std::string rest = line.substr(at + 5);
                port_ = !rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))
                            ? std::stoi(rest)
                            : 0;
                readyLine_ = line;
                break;
            }
        }
    } catch (...) {
        Stop();
        throw;
    }
}

ChildServer::~ChildServer()
{
    Stop();
}

int ChildServer::Stop(std::chrono::milliseconds grace)
{
    if (child_.Ended()) {
        return -1;
    }
    child_.CloseIn();
    child_.Terminate();
    const auto status = child_.WaitFor(grace);
    if (!status) {
        child_.Kill();
        child_.Wait();
        return -1;
    }
    return child_.Signalled() ? -1 : *status;
}

std::string ChildServer::ReadLine(Clock::time_point deadline)
{
    for (;;) {
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{child_.OutFd(), POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            throw std::runtime_error("child server did not answer in time");
        }
        char buffer[4096];
        const ssize_t n = ::read(child_.OutFd(), buffer, sizeof buffer);
        if (n <= 0) {
            throw std::runtime_error("child server ended");
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ChildServer::SendCommand(const std::string& line)
{
    if (!child_.WriteIn(line + "\n")) {
        throw std::runtime_error("cannot write to child server");
    }
    return ReadLine(Clock::now() + std::chrono::seconds(5));
}

std::string ChildServer::SetWords(int address, const std::vector<std::uint16_t>& words)
{
    std::string line = "set " + std::to_string(address);
    for (auto w : words) {
        line += " " + std::to_string(w);
    }
    return SendCommand(line);
}

std::vector<std::uint16_t> ChildServer::GetWords(int address, std::size_t count)
{
    std::istringstream reply(
        SendCommand("get " + std::to_string(address) + " " + std::to_string(count)));
    std::vector<std::uint16_t> words;
    for (unsigned w; reply >> w;) {
        words.push_back(static_cast<std::uint16_t>(w));
    }
    return words;
}

int UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int port = BoundPort(fd);
    ::close(fd);
    return port;
}

FullListener::FullListener()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(0);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0) {
        throw std::runtime_error("cannot listen");
    }
    port_ = BoundPort(listener_);
    const sockaddr_in target = Loopback(port_);
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        queued_.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

FullListener::~FullListener()
{
    for (int fd : queued_) {
        ::close(fd);
    }
    ::close(listener_);
}

}  // namespace support
