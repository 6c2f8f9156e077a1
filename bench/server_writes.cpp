// How long one client's reads wait while another client pipelines writes, on
// a Modbus TCP server on loopback. For SECONDS, one connection keeps WINDOW
// writes of 1, 2, 3, ... to the one-word register WRITE_ADDRESS in flight,
// sending more as their replies come; another sends reads of two holding
// registers at READ_ADDRESS one at a time and times each reply.
//   server_writes PORT SECONDS [WINDOW [WRITE_ADDRESS [READ_ADDRESS]]]
// Prints one line:
//   reads N p50 MS p99 MS max MS writes ACKED busy BUSY last VALUE
// (VALUE: the last write acknowledged, 0 if none). Both stop early when the
// server closes their connection; so the line also tells what a client saw
// acknowledged before a server was stopped. Exits 1 if a reply is not one
// of those asked for.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port)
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
    return fd;
}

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

// Whole bytes or false, waiting until `end` at most.
bool ReceiveAll(int fd, std::uint8_t* data, std::size_t size, Clock::time_point end)
{
    while (size > 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PutWord(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

struct WriteResult {
    long acknowledged = 0;
    long busy = 0;
    long last = 0;
    bool failed = false;
};

// Write k has transaction k % 65536 and value k % 65536.
WriteResult RunWriter(int port, int window, int address, Clock::time_point end)
{
    WriteResult result;
    const int fd = Connect(port);
    if (fd < 0) {
        result.failed = true;
        return result;
    }
    long sent = 0;
    long answered = 0;
    std::vector<std::uint8_t> batch;
    while (Clock::now() < end) {
        batch.clear();
        for (; sent - answered < window; ++sent) {
            const unsigned value = static_cast<unsigned>((sent + 1) % 65536);
            PutWord(batch, value);
            PutWord(batch, 0);
            PutWord(batch, 6);
            batch.push_back(1);
            batch.push_back(6);
            PutWord(batch, static_cast<unsigned>(address));
            PutWord(batch, value);
        }
        if (!batch.empty() && !SendAll(fd, batch.data(), batch.size())) {
            break;
        }
        // A write's reply and an exception reply differ in length after the
        // function code.
        std::uint8_t reply[12];
        if (!ReceiveAll(fd, reply, 8, end + std::chrono::seconds(30))) {
            break;  // closed
        }
        const unsigned expected = static_cast<unsigned>((answered + 1) % 65536);
        const unsigned transaction = (reply[0] << 8) | reply[1];
        if (transaction != expected) {
            result.failed = true;
            break;
        }
        ++answered;
        const auto rest = end + std::chrono::seconds(30);
        if (reply[7] == 6) {
            if (!ReceiveAll(fd, reply + 8, 4, rest)) {
                break;
            }
            ++result.acknowledged;
            result.last = expected;
        } else if (reply[7] == 0x86) {
            if (!ReceiveAll(fd, reply + 8, 1, rest)) {
                break;
            }
            if (reply[8] != 6) {
                result.failed = true;
                break;
            }
            ++result.busy;
        } else {
            result.failed = true;
            break;
        }
    }
    ::close(fd);
    return result;
}

struct ReadResult {
    std::vector<double> milliseconds;
    bool failed = false;
};

ReadResult RunReader(int port, int address, Clock::time_point end)
{
    ReadResult result;
    const int fd = Connect(port);
    if (fd < 0) {
        result.failed = true;
        return result;
    }
    for (unsigned transaction = 1; Clock::now() < end; ++transaction) {
        std::vector<std::uint8_t> request;
        PutWord(request, transaction % 65536);
        PutWord(request, 0);
        PutWord(request, 6);
        request.push_back(1);
        request.push_back(3);
        PutWord(request, static_cast<unsigned>(address));
        PutWord(request, 2);
        const auto start = Clock::now();
        std::uint8_t reply[13];
        if (!SendAll(fd, request.data(), request.size()) ||
            !ReceiveAll(fd, reply, sizeof reply, end + std::chrono::seconds(30))) {
            break;  // closed
        }
        if (reply[0] != request[0] || reply[1] != request[1] || reply[7] != 3 || reply[8] != 4) {
            result.failed = true;
            break;
        }
        result.milliseconds.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    ::close(fd);
    return result;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: server_writes PORT SECONDS [WINDOW [WRITE_ADDRESS [READ_ADDRESS]]]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    const int window = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int writeAddress = argc > 4 ? std::atoi(argv[4]) : 55110;  // TEST_UINT16
    const int readAddress = argc > 5 ? std::atoi(argv[5]) : 60028;   // SERIAL_NUMBER

    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    WriteResult writes;
    std::thread writer([&] { writes = RunWriter(port, window, writeAddress, end); });
    // The reads start once the writes are under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ReadResult reads = RunReader(port, readAddress, end);
    writer.join();

    std::printf("reads %zu p50 %.2f p99 %.2f max %.2f writes %ld busy %ld last %ld\n",
                reads.milliseconds.size(), Percentile(reads.milliseconds, 0.5),
                Percentile(reads.milliseconds, 0.99), Percentile(reads.milliseconds, 1.0),
                writes.acknowledged, writes.busy, writes.last);
    if (reads.failed || writes.failed) {
        std::fprintf(stderr, "server_writes: a reply was not the one asked for\n");
        return 1;
    }
    return 0;
}
