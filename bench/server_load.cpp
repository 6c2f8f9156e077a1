// Reads per second a Modbus TCP server answers on loopback: CLIENTS
// connections at once, each sending a read of two holding registers at
// ADDRESS and waiting for its reply before the next, for SECONDS.
//   server_load PORT CLIENTS SECONDS [ADDRESS]
// Prints the total replies per second; exits 1 if a reply is not the one
// asked for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReceiveAll(int fd, std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `end`; the count of replies, or -1 on a failure.
long RunClient(int port, int address, Clock::time_point start, Clock::time_point end)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    std::this_thread::sleep_until(start);
    long replies = 0;
    for (std::uint16_t transaction = 1; Clock::now() < end; ++transaction) {
        const std::uint8_t request[12] = {static_cast<std::uint8_t>(transaction >> 8),
                                          static_cast<std::uint8_t>(transaction),
                                          0,
                                          0,
                                          0,
                                          6,
                                          1,
                                          3,
                                          static_cast<std::uint8_t>(address >> 8),
                                          static_cast<std::uint8_t>(address),
                                          0,
                                          2};
        std::uint8_t reply[13];
        if (!SendAll(fd, request, sizeof request) || !ReceiveAll(fd, reply, sizeof reply) ||
            reply[0] != request[0] || reply[1] != request[1] || reply[7] != 3 || reply[8] != 4) {
            replies = -1;
            break;
        }
        ++replies;
    }
    ::close(fd);
    return replies;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: server_load PORT CLIENTS SECONDS [ADDRESS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int clients = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const int address = argc > 4 ? std::atoi(argv[4]) : 1000;

    // Every client connects first; all start and stop together.
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<long> counts(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] { counts[i] = RunClient(port, address, start, end); });
    }
    long total = 0;
    bool failed = false;
    for (int i = 0; i < clients; ++i) {
        threads[i].join();
        failed = failed || counts[i] < 0;
        total += counts[i];
    }
    if (failed) {
        std::fprintf(stderr, "server_load: a client failed\n");
        return 1;
    }
    std::printf("%.0f\n", static_cast<double>(total) / seconds);
    return 0;
}
