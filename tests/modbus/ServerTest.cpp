// corvane-sim-server as its users meet it: its command line.
#include "ChildServer.h"
#include "support/Process.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using modbus_test::ChildServer;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kServer = SIM_SERVER_PATH;
// Splits a value into two bytes, high byte first as Modbus sends them: 60028 is 0xEA7C and gives
// EA 7C. The casts keep just the low 8 bits of each half, so anything above 16 bits is dropped
// without notice and a 32-bit value has to be passed as two words.
Bytes Word(int value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Concatenates the parts in the order given; an empty part adds nothing.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A whole frame with the header's length field given as is.
Bytes FrameWithLength(int transaction, int protocol, int length, int unit, const Bytes& pdu) {
    return Join({Word(transaction), Word(protocol), Word(length),
                 {static_cast<std::uint8_t>(unit)}, pdu});
}

// A frame as a client should send it: protocol 0 unless given, length of unit and PDU.
Bytes Frame(int transaction, int unit, const Bytes& pdu, int protocol = 0) {
    // The length field counts the unit byte as well as the PDU, hence the + 1. The 5-byte PDU of a
    // register read gives length 6 and a frame of 12 bytes in all.
    return FrameWithLength(transaction, protocol, static_cast<int>(pdu.size()) + 1, unit, pdu);
}

// The PDU of function 0x03, read holding registers: function code, first register, then the number
// of registers, not of bytes.
Bytes Read(int address, int count) { return Join({{0x03}, Word(address), Word(count)}); }

// A Modbus TCP client with nothing in between: it sends the bytes a test
// gives it and reads back exactly what comes.
class RawClient {
public:
    // Connects at once or throws, so a constructed client holds an open connection. The address
    // must be numeric, which keeps name lookup out of the tests, and its form picks the family, so
    // the same code serves IPv4 and IPv6.
    explicit RawClient(int port, const std::string& address = "127.0.0.1") {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
            throw std::runtime_error("bad address " + address);
        }
        fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The address belongs to the getaddrinfo result, so that list can be freed only after
        // connect has used it.
        const int rc = ::connect(fd_, found->ai_addr, found->ai_addrlen);
        ::freeaddrinfo(found);
        // A constructor that throws gets no destructor call, so the socket has to be closed here.
        if (rc != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~RawClient() { ::close(fd_); }
    // The object owns its descriptor; a copy would close the same one a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // True only if the kernel took all the bytes in one call. MSG_NOSIGNAL turns a write to a
    // closed connection into a false result instead of a SIGPIPE that would end the test program.
    bool Send(const Bytes& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Up to `count` bytes: fewer if the server closed or `timeout` passed.
    Bytes Receive(std::size_t count, std::chrono::milliseconds timeout = 3000ms) {
        Bytes got;
        // One deadline covers the whole call, so a server that trickles single bytes cannot extend
        // the wait.
        const auto deadline = Clock::now() + timeout;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            // The check on the remaining time comes first because a negative timeout would make
            // poll wait without limit. A timeout and a poll error both end the loop with what has
            // arrived so far.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t buffer[512];
            // Asks for no more than is still wanted, so bytes of a following reply stay in the
            // socket for the next call.
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // One reply as its header frames it, or what came before the server
    // closed or the time was up.
    Bytes ReceiveFrame(std::chrono::milliseconds timeout = 3000ms) {
        // Seven bytes are the header up to and including the unit byte. Each of the two reads gets
        // the full timeout, so the call can take up to twice that long.
        Bytes frame = Receive(7, timeout);
        if (frame.size() == 7) {
            const int length = (frame[4] << 8) | frame[5];
            // The unit byte is counted in the length but has already been read, so length - 1
            // bytes remain: a reply with length 7 has 6 more, 13 in total. A length of 0 or 1
            // reads nothing further.
            const Bytes rest = Receive(length > 0 ? static_cast<std::size_t>(length - 1) : 0,
                                       timeout);
            frame.insert(frame.end(), rest.begin(), rest.end());
        }
        return frame;
    }

private:
    int fd_ = -1;
};

// ---------------------------------------------------------------------------
// The command line.

support::ProcessResult RunServer(const std::vector<std::string>& args) {
    // Must outlive the run, since the server is given this folder's path through its environment.
    support::TempFolder state("cvm-server-options");
    support::ProcessOptions options;
    options.environment["CVM_SIM_STATE_DIR"] = state.path();
    // Bounds the run if the server accepts the options and keeps serving instead of exiting; the
    // tests of refused options check timedOut for this.
    options.timeout = 5s;
    std::vector<std::string> argv{kServer};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::RunProcess(argv, options);
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;  // in the error line
};

// GoogleTest prints a parameter through this operator when it describes a case; without it the
// output would be a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const RefusedCase& c) { return os << c.name; }

class RefusedOptions : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, GiveOneErrorLineAndStatus1) {
    const RefusedCase& c = GetParam();
    const auto run = RunServer(c.args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // regex_match has to cover the whole text, and [^\n]* cannot cross a line end, so a second
    // line or a missing final newline fails the test.
    EXPECT_TRUE(std::regex_match(run.err, std::regex("corvane-sim-server: error: [^\n]*\n")))
        << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
}

// The bind case asks for port 0 so that a busy port cannot be the cause of its failure; the
// address itself is from a range reserved for documentation. The names become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Server, RefusedOptions,
    testing::Values(
        RefusedCase{"PortTooLarge", {"--port", "99999"}, "99999"},
        RefusedCase{"PortNegative", {"--port", "-1"}, "-1"},
        RefusedCase{"PortNotANumber", {"--port", "abc"}, "abc"},
        RefusedCase{"PortWithTrailingText", {"--port", "502x"}, "502x"},
        RefusedCase{"PortWithoutValue", {"--port"}, "--port"},
        RefusedCase{"PortTwice", {"--port", "1", "--port", "2"}, "--port"},
        RefusedCase{"BindNotAnAddress", {"--bind", "garbage"}, "garbage"},
        RefusedCase{"BindNotOnThisMachine", {"--bind", "192.0.2.1", "--port", "0"},
                    "Cannot assign requested address"},
        RefusedCase{"SerialIsAnAddress", {"--serial", "192.0.2.21"}, "192.0.2.21"},
        RefusedCase{"SerialOfNoDevice", {"--serial", "470020003"}, "470020003"},
        RefusedCase{"SerialNotANumber", {"--serial", "HARRIER"}, "HARRIER"},
        RefusedCase{"UnknownOption", {"--frobnicate"}, "--frobnicate"},
        RefusedCase{"UnknownOptionLikeAPlaceholder", {"--%canonical_option%"},
                    "--%canonical_option%"},
        RefusedCase{"Argument", {"extra"}, "extra"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(ServerOptions, ABindThatFailsSaysWhy) {
    // A port another socket holds.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
    // The holder has to listen, not just be bound: on Linux a socket with SO_REUSEADDR could
    // otherwise still bind the same port.
    ASSERT_EQ(::listen(holder, 1), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    // The port was left 0 in the bind, so the kernel chose a free one, and getsockname has just
    // written it into address in network byte order.
    const std::string port = std::to_string(ntohs(address.sin_port));

    const auto run = RunServer({"--port", port});
    ::close(holder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvane-sim-server: error: cannot listen on 127.0.0.1 port " + port +
                           ": Address already in use\n");
}

TEST(ServerOptions, HelpGoesToStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        const auto run = RunServer({help});
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.err, "") << help;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(run.out.rfind("usage: corvane-sim-server [OPTION]...\n", 0), 0u) << run.out;
        for (const char* option : {"--port", "--bind", "--serial", "--help", "--version"}) {
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
    }
}

TEST(ServerOptions, VersionIsTheProjectVersion) {
    const auto run = RunServer({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string("corvane-sim-server ") + PROJECT_VERSION + "\n");
}

struct AcceptedCase {
    const char* name;
    std::vector<std::string> args;
    // Also compared with the ready line, so it must be spelled as the server prints it.
    const char* address;  // to connect to
    int serial;           // of the device served
};

std::ostream& operator<<(std::ostream& os, const AcceptedCase& c) { return os << c.name; }

class AcceptedOptions : public testing::TestWithParam<AcceptedCase> {};

// Tries a real bind to ::1 on a port the kernel picks, which fails where IPv6 is off or the
// loopback has no such address.
bool HaveIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// The server starts, says what it serves where, and serves it there.
TEST_P(AcceptedOptions, StartTheServerAsAsked) {
    const AcceptedCase& c = GetParam();
    if (std::string(c.address) == "::1" && !HaveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    std::vector<std::string> argv{kServer};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildServer server(argv);
    // The cases ask for port 0, so the expected line takes the actual port from the ChildServer.
    EXPECT_EQ(server.readyLine(), "corvane-sim-server: device " + std::to_string(c.serial) +
                                      " on " + c.address + " port " +
                                      std::to_string(server.port()));
    RawClient client(server.port(), c.address);
    ASSERT_TRUE(client.Send(Frame(1, 1, Read(60028, 2))));  // SERIAL_NUMBER
    // The serial takes two registers, high word first: 470020002 is 0x1C03EFA2, so the data is 1C
    // 03 EF A2, after a byte count of 4. The transaction number and unit must come back as sent.
    EXPECT_EQ(client.ReceiveFrame(),
              Frame(1, 1, Join({{0x03, 0x04}, Word(c.serial >> 16), Word(c.serial & 0xFFFF)})));
}

// Cases without --serial also fix which device is served by default, and those without --bind fix
// the default address.
INSTANTIATE_TEST_SUITE_P(
    Server, AcceptedOptions,
    testing::Values(
        AcceptedCase{"PortWithEquals", {"--port=0"}, "127.0.0.1", 470020002},
        AcceptedCase{"Serial", {"--port", "0", "--serial", "470030003"}, "127.0.0.1", 470030003},
        AcceptedCase{"UsbDevice", {"--serial=470010001", "--port=0"}, "127.0.0.1", 470010001},
        AcceptedCase{"Ipv6", {"--bind", "::1", "--port", "0"}, "::1", 470020002}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

}  // namespace
