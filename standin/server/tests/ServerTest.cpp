// corvane-sim-server as its clients meet it: raw Modbus TCP frames, well
// formed or not, many connections at once, clients that misbehave, and its
// command line.
#include "support/ChildServer.h"
#include "support/Files.h"
#include "support/FrameBytes.h"
#include "support/Process.h"
#include "support/TempFolder.h"

#include "mapfile/RegisterMapFile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using support::ChildServer;

namespace {

using support::Bytes;
using support::ExceptionReply;
using support::Frame;
using support::FrameWithLength;
using support::Join;
using support::ReadRequest;
using support::Word;
using support::WriteMultipleRequest;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kServer = SIM_SERVER_PATH;
const std::string kReadName = READ_NAME_PATH;
const std::string kWriteName = WRITE_NAME_PATH;

// TEST_UINT16, a one-word register whose default is known.
constexpr int kTestUint16 = 55110;
constexpr int kTestUint16Default = 4660;

long long Milliseconds(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A Modbus TCP client with nothing in between: it sends the bytes a test
// gives it and reads back exactly what comes.
class RawClient {
public:
    explicit RawClient(int port, const std::string& address = "127.0.0.1", int receiveBuffer = 0)
    {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
            throw std::runtime_error("bad address " + address);
        }
        fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int rc = ::connect(fd_, found->ai_addr, found->ai_addrlen);
        ::freeaddrinfo(found);
        if (rc != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Send(const Bytes& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Sends `frame` over and over without reading, until the connection
    // takes no more for a while; returns how many bytes went out.
    std::size_t SendUntilFull(const Bytes& frame)
    {
        Bytes batch;
        while (batch.size() < 4096) {
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        std::size_t sent = 0;
        std::size_t at = 0;
        const auto giveUp = Clock::now() + 20s;
        while (Clock::now() < giveUp) {
            const ssize_t n =
                ::send(fd_, batch.data() + at, batch.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                at = (at + static_cast<std::size_t>(n)) % batch.size();
                continue;
            }
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 300) == 0) {
                break;
            }
        }
        return sent;
    }

    // Waits (up to 60 s) until the bytes this side has yet to send have
    // stayed the same for four seconds: the server takes no more. (A server
    // that still reads opens its window in steps a second or two apart.)
    void WaitUntilUnsentStaysPut()
    {
        int before = -1;
        auto changed = Clock::now();
        const auto giveUp = changed + 60s;
        while (Clock::now() < giveUp && Clock::now() - changed < 4s) {
            int unsent = 0;
            ::ioctl(fd_, SIOCOUTQ, &unsent);
            if (unsent != before) {
                before = unsent;
                changed = Clock::now();
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    // Up to `count` bytes: fewer if the server closed or `timeout` passed.
    Bytes Receive(std::size_t count, std::chrono::milliseconds timeout = 3000ms)
    {
        Bytes got;
        const auto deadline = Clock::now() + timeout;
        while (got.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            std::uint8_t buffer[512];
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
    Bytes ReceiveFrame(std::chrono::milliseconds timeout = 3000ms)
    {
        Bytes frame = Receive(7, timeout);
        if (frame.size() == 7) {
            const int length = (frame[4] << 8) | frame[5];
            const Bytes rest =
                Receive(length > 0 ? static_cast<std::size_t>(length - 1) : 0, timeout);
            frame.insert(frame.end(), rest.begin(), rest.end());
        }
        return frame;
    }

    // Whether the server hangs up within `timeout`: a close or a reset,
    // seen even while replies wait unread.
    bool HungUp(std::chrono::milliseconds timeout)
    {
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0 &&
               (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    // Whether the server hangs up within `timeout` and sent nothing more.
    bool ClosedByServer(std::chrono::milliseconds timeout)
    {
        std::uint8_t byte = 0;
        return HungUp(timeout) && ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int fd_ = -1;
};

// A read of TEST_UINT16 and the reply it must get.
Bytes GoodRead(int transaction, int unit)
{
    return Frame(transaction, unit, ReadRequest(kTestUint16, 1));
}
Bytes GoodReadReply(int transaction, int unit)
{
    return Frame(transaction, unit, Join({{0x03, 0x02}, Word(kTestUint16Default)}));
}

// A server with a state folder of its own, on a free loopback port.
std::unique_ptr<ChildServer> StartServer(const std::vector<std::string>& options = {})
{
    std::vector<std::string> argv{kServer, "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    return std::make_unique<ChildServer>(argv);
}

// ---------------------------------------------------------------------------
// Framing: every request takes exactly the bytes its header gives, whatever
// its function, and the connection stays in step.

struct HostileCase {
    const char* name;
    std::vector<Bytes> sent;     // sent one after another
    std::vector<Bytes> replies;  // what must come back, in order
    bool closes;                 // the server then drops the connection
};

std::ostream& operator<<(std::ostream& os, const HostileCase& c)
{
    return os << c.name;
}

class HostileFrames : public testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite() { server_ = StartServer(); }
    static void TearDownTestSuite() { server_.reset(); }
    static std::unique_ptr<ChildServer> server_;
};
std::unique_ptr<ChildServer> HostileFrames::server_;

TEST_P(HostileFrames, AreAnsweredInStepOrDropTheConnection)
{
    const HostileCase& c = GetParam();
    RawClient client(server_->Port());
    for (const Bytes& chunk : c.sent) {
        ASSERT_TRUE(client.Send(chunk));
        std::this_thread::sleep_for(2ms);
    }
    for (const Bytes& reply : c.replies) {
        EXPECT_EQ(client.ReceiveFrame(), reply);
    }
    if (c.closes) {
        EXPECT_TRUE(client.ClosedByServer(3000ms));
        return;
    }
    // The next request is read from where the last one ended.
    ASSERT_TRUE(client.Send(GoodRead(0x7531, 0x11)));
    EXPECT_EQ(client.ReceiveFrame(), GoodReadReply(0x7531, 0x11));
}

std::vector<Bytes> ByteByByte(const Bytes& bytes)
{
    std::vector<Bytes> chunks;
    for (std::uint8_t b : bytes) {
        chunks.push_back({b});
    }
    return chunks;
}

INSTANTIATE_TEST_SUITE_P(
    Server, HostileFrames,
    testing::Values(
        HostileCase{"ReadDeviceIdentification",
                    {Frame(1, 1, {0x2B, 0x0E, 0x01, 0x00})},
                    {Frame(1, 1, ExceptionReply(0xAB, 1))},
                    false},
        HostileCase{"Diagnostics",
                    {Frame(2, 0xFF, {0x08, 0x00, 0x00, 0xA5, 0x37})},
                    {Frame(2, 0xFF, ExceptionReply(0x88, 1))},
                    false},
        HostileCase{"ReadFileRecord",
                    {Frame(3, 1, {0x14, 0x07, 0x06, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02})},
                    {Frame(3, 1, ExceptionReply(0x94, 1))},
                    false},
        HostileCase{"LengthLongerThanARead",
                    {Frame(4, 1, Join({ReadRequest(kTestUint16, 1), {0xDE, 0xAD, 0xBE, 0xEF}}))},
                    {Frame(4, 1, ExceptionReply(0x83, 3))},
                    false},
        HostileCase{"WriteShorterThanItsByteCount",
                    {Frame(5, 1, WriteMultipleRequest(46000, 2, 4, Bytes(2, 0)))},
                    {Frame(5, 1, ExceptionReply(0x90, 3))},
                    false},
        HostileCase{"WriteByteCountNotTwicePerRegister",
                    {Frame(6, 1, WriteMultipleRequest(46000, 2, 3, Bytes(3, 0)))},
                    {Frame(6, 1, ExceptionReply(0x90, 3))},
                    false},
        HostileCase{"WriteOf124Registers",
                    {Frame(7, 1, WriteMultipleRequest(46000, 124, 248, Bytes(248, 0)))},
                    {Frame(7, 1, ExceptionReply(0x90, 3))},
                    false},
        HostileCase{"ReadOfNoRegister",
                    {Frame(8, 1, ReadRequest(kTestUint16, 0))},
                    {Frame(8, 1, ExceptionReply(0x83, 3))},
                    false},
        HostileCase{"ReadOf126Registers",
                    {Frame(9, 1, ReadRequest(46000, 126))},
                    {Frame(9, 1, ExceptionReply(0x83, 3))},
                    false},
        HostileCase{"FunctionCode0x80",
                    {Frame(10, 1, {0x80})},
                    {Frame(10, 1, ExceptionReply(0x80, 1))},
                    false},
        HostileCase{"FunctionCode0xFF",
                    {Frame(11, 1, {0xFF, 0x00, 0x01})},
                    {Frame(11, 1, ExceptionReply(0xFF, 1))},
                    false},
        HostileCase{"ProtocolIdOneIsNotAnswered",
                    {Frame(12, 1, ReadRequest(kTestUint16, 1), 1)},
                    {},
                    false},
        HostileCase{"TwoRequestsInOneSend",
                    {Join({GoodRead(13, 1), Frame(14, 2, {0x2B, 0x0E, 0x01, 0x00})})},
                    {GoodReadReply(13, 1), Frame(14, 2, ExceptionReply(0xAB, 1))},
                    false},
        HostileCase{"OneByteAtATime", ByteByByte(GoodRead(15, 1)), {GoodReadReply(15, 1)}, false},
        HostileCase{
            "LengthZero", {FrameWithLength(16, 0, 0, 1, ReadRequest(kTestUint16, 1))}, {}, true},
        HostileCase{"LengthOfUnitAlone",
                    {FrameWithLength(17, 0, 1, 1, ReadRequest(kTestUint16, 1))},
                    {},
                    true},
        HostileCase{
            "LengthBeyondAnyRequest",
            {FrameWithLength(18, 0, 263, 1, Join({ReadRequest(kTestUint16, 1), Bytes(257, 0)}))},
            {},
            true}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Many clients: none of them can keep the others out or the server up.

support::ProcessResult ReadOverTcp(int port)
{
    support::ProcessOptions options;
    options.environment["CVM_TCP_TIMEOUT_MS"] = "2000";
    options.environment["CVM_SIM_FAULTS"] = "";
    options.timeout = 20s;
    return support::RunProcess({kReadName, "-q", "-c", "CVM_ctTCP", "-i",
                                "127.0.0.1:" + std::to_string(port), "TEST_UINT16"},
                               options);
}

// A client floods the server with reads of 32 registers and reads none of
// the replies (a small receive buffer makes them back up sooner). Returns
// once the server has stopped taking its requests: its replies have nowhere
// to go.
std::unique_ptr<RawClient> NeverReadingClient(int port)
{
    auto client = std::make_unique<RawClient>(port, "127.0.0.1", 4096);
    client->SendUntilFull(Frame(1, 1, ReadRequest(46000, 32)));
    client->WaitUntilUnsentStaysPut();
    return client;
}

class ManyClients : public testing::Test {};

TEST_F(ManyClients, AnIdleClientDoesNotShutOthersOut)
{
    const auto server = StartServer();
    RawClient idle(server->Port());
    const auto start = Clock::now();
    const auto read = ReadOverTcp(server->Port());
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, std::to_string(kTestUint16Default) + "\n");
    // Held up, the read would fail by its 2 s timeout; a loaded machine
    // takes its time starting a sanitized program.
    EXPECT_LT(Milliseconds(Clock::now() - start), 3000);
}

TEST_F(ManyClients, AClientThatNeverReadsDoesNotHoldUpOthers)
{
    const auto server = StartServer();
    const auto stuck = NeverReadingClient(server->Port());
    const auto start = Clock::now();
    const auto read = ReadOverTcp(server->Port());
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, std::to_string(kTestUint16Default) + "\n");
    // Held up, the read would fail by its 2 s timeout; a loaded machine
    // takes its time starting a sanitized program.
    EXPECT_LT(Milliseconds(Clock::now() - start), 3000);
}

TEST_F(ManyClients, AreServedSideBySide)
{
    const auto server = StartServer();
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>(server->Port()));
    }
    // The last to connect asks first.
    for (int i = 7; i >= 0; --i) {
        ASSERT_TRUE(clients[i]->Send(GoodRead(100 + i, i)));
        EXPECT_EQ(clients[i]->ReceiveFrame(), GoodReadReply(100 + i, i)) << "client " << i;
    }
}

TEST_F(ManyClients, StopSignalEndsTheServerWithinASecondWhateverTheyDo)
{
    auto server = StartServer();
    const auto stuck = NeverReadingClient(server->Port());
    RawClient idle(server->Port());
    RawClient halfAFrame(server->Port());
    ASSERT_TRUE(halfAFrame.Send({0x00, 0x01, 0x00}));
    const auto start = Clock::now();
    EXPECT_EQ(server->Stop(1000ms), 0);
    EXPECT_LT(Milliseconds(Clock::now() - start), 1000);
}

TEST_F(ManyClients, ConnectionsBeyondTheLimitAreClosedAtOnce)
{
    const auto server = StartServer({"--max-clients", "2"});
    auto first = std::make_unique<RawClient>(server->Port());
    RawClient second(server->Port());
    for (RawClient* c : {first.get(), &second}) {
        ASSERT_TRUE(c->Send(GoodRead(1, 1)));
        ASSERT_EQ(c->ReceiveFrame(), GoodReadReply(1, 1));
    }
    RawClient third(server->Port());
    EXPECT_TRUE(third.ClosedByServer(1000ms));

    // A freed place is taken by the next client.
    first.reset();
    const auto deadline = Clock::now() + 3s;
    bool served = false;
    while (!served && Clock::now() < deadline) {
        RawClient next(server->Port());
        served = next.Send(GoodRead(2, 1)) && next.ReceiveFrame(500ms) == GoodReadReply(2, 1);
        if (!served) {
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(served);
}

// With --idle-timeout 1, a connection that makes no progress for a second
// is closed, whatever it is waiting for.
struct IdleCase {
    const char* name;
    Bytes sent;           // once, after connecting
    bool floods = false;  // keeps sending reads and reads no reply
};

std::ostream& operator<<(std::ostream& os, const IdleCase& c)
{
    return os << c.name;
}

class IdleClients : public testing::TestWithParam<IdleCase> {};

TEST_P(IdleClients, AreDisconnectedAfterTheIdleTimeout)
{
    const IdleCase& c = GetParam();
    const auto server = StartServer({"--idle-timeout", "1"});
    std::unique_ptr<RawClient> client;
    if (c.floods) {
        client = NeverReadingClient(server->Port());
    } else {
        client = std::make_unique<RawClient>(server->Port());
        ASSERT_TRUE(client->Send(c.sent));
    }
    // The replies it left unread are no progress.
    const auto start = Clock::now();
    EXPECT_TRUE(c.floods ? client->HungUp(3000ms) : client->ClosedByServer(3000ms));
    if (!c.floods) {  // whose last progress was while it flooded
        EXPECT_GT(Milliseconds(Clock::now() - start), 500);
    }
}

TEST(IdleClients, StayConnectedWhileTheyKeepAsking)
{
    const auto server = StartServer({"--idle-timeout", "1"});
    RawClient client(server->Port());
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(client.Send(GoodRead(i, 1)));
        ASSERT_EQ(client.ReceiveFrame(), GoodReadReply(i, 1)) << "after " << i * 500 << " ms";
        std::this_thread::sleep_for(500ms);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, IdleClients,
    testing::Values(IdleCase{"Silent", {}}, IdleCase{"HalfAHeader", {0x00, 0x01, 0x00}},
                    IdleCase{"HalfAFrame", {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03}},
                    IdleCase{"NeverReadingItsReplies", {}, true}),
    [](const testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(IdleClients, ThatTrickleBytesWithoutCompletingARequestAreDisconnected)
{
    // Each sends a byte of a long write every 200 ms: never a whole request
    // within the idle timeout. They must not keep their places.
    const auto server = StartServer({"--idle-timeout", "1", "--max-clients", "2"});
    const Bytes request = Frame(1, 1, WriteMultipleRequest(46000, 120, 240, Bytes(240, 0)));
    RawClient first(server->Port());
    RawClient second(server->Port());
    const auto start = Clock::now();
    bool firstGone = false;
    bool secondGone = false;
    for (std::size_t at = 0; at < request.size() && !(firstGone && secondGone); ++at) {
        firstGone = firstGone || !first.Send({request[at]}) || first.HungUp(100ms);
        secondGone = secondGone || !second.Send({request[at]}) || second.HungUp(100ms);
        if (Clock::now() - start > 4s) {
            break;
        }
    }
    EXPECT_TRUE(firstGone);
    EXPECT_TRUE(secondGone);
    EXPECT_GT(Milliseconds(Clock::now() - start), 800);
    // Their places are free again.
    RawClient next(server->Port());
    ASSERT_TRUE(next.Send(GoodRead(2, 1)));
    EXPECT_EQ(next.ReceiveFrame(), GoodReadReply(2, 1));
}

// ---------------------------------------------------------------------------
// Writes: one client's writes hold up no one else, not even while another
// process holds the device's lock, and never the stop signal.

constexpr int kServedSerial = 470020002;  // the server's default device

Bytes WriteOne(int address, int value)
{
    return Join({{0x06}, Word(address), Word(value)});
}

Bytes WriteOneReply(int transaction, int address, int value)
{
    return Frame(transaction, 1, WriteOne(address, value));
}

// SERIAL_NUMBER, which no write changes.
Bytes SerialRead(int transaction)
{
    return Frame(transaction, 1, ReadRequest(60028, 2));
}
Bytes SerialReadReply(int transaction)
{
    return Frame(transaction, 1,
                 Join({{0x03, 0x04}, Word(kServedSerial >> 16), Word(kServedSerial & 0xFFFF)}));
}

// The lock the library takes on the served device's state, held by this
// process as another program would hold it while it writes.
class HeldLock {
public:
    explicit HeldLock(const std::string& stateFolder)
        : fd_(::open((stateFolder + "/device-" + std::to_string(kServedSerial) + ".lock").c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            throw std::runtime_error("cannot take the device's lock");
        }
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

// TEST_UINT16 as the device's state holds it, read by read-name directly
// from the state folder.
std::string StoredTestUint16(const std::string& stateFolder)
{
    support::ProcessOptions options;
    options.environment["CVM_SIM_STATE_DIR"] = stateFolder;
    options.environment["CVM_SIM_FAULTS"] = "";
    const auto run = support::RunProcess(
        {kReadName, "-q", "-i", std::to_string(kServedSerial), "TEST_UINT16"}, options);
    return run.status == 0 ? run.out : "status " + std::to_string(run.status) + ": " + run.err;
}

// A client that sends `count` writes of 1, 2, ... to TEST_UINT16 at once
// (transaction id = value) and takes their replies as they come.
class WriteFlood {
public:
    WriteFlood(int port, int count) : client_(port)
    {
        Bytes requests;
        for (int value = 1; value <= count; ++value) {
            const Bytes frame = Frame(value, 1, WriteOne(kTestUint16, value));
            requests.insert(requests.end(), frame.begin(), frame.end());
        }
        if (!client_.Send(requests)) {
            throw std::runtime_error("cannot send the writes");
        }
        replies_ = std::thread([this, count] { TakeReplies(count); });
    }
    ~WriteFlood() { Finish(); }
    WriteFlood(const WriteFlood&) = delete;
    WriteFlood& operator=(const WriteFlood&) = delete;

    // Waits until the server has answered `count` of the writes (or 10 s).
    void WaitForReplies(int count) const
    {
        const auto giveUp = Clock::now() + 10s;
        while (answered_ < count && Clock::now() < giveUp) {
            std::this_thread::sleep_for(5ms);
        }
    }
    // Once the server has answered every write or closed the connection.
    void Finish()
    {
        if (replies_.joinable()) {
            replies_.join();
        }
    }
    int Answered() const { return answered_; }
    int LastAcknowledged() const { return lastAcknowledged_; }
    int Busy() const { return busy_; }
    int Other() const { return other_; }

private:
    void TakeReplies(int count)
    {
        for (int i = 0; i < count; ++i) {
            const Bytes reply = client_.ReceiveFrame(15000ms);
            if (reply.size() < 9) {
                return;  // closed
            }
            const int transaction = (reply[0] << 8) | reply[1];
            if (reply == WriteOneReply(transaction, kTestUint16, transaction)) {
                lastAcknowledged_ = transaction;
            } else if (reply == Frame(transaction, 1, ExceptionReply(0x86, 6))) {
                ++busy_;
            } else {
                ++other_;
            }
            ++answered_;
        }
    }

    RawClient client_;
    std::atomic<int> answered_{0};
    std::atomic<int> lastAcknowledged_{0};
    std::atomic<int> busy_{0};
    std::atomic<int> other_{0};
    std::thread replies_;
};

struct WriteLoadCase {
    const char* name;
    bool lockHeld;  // by another process, all along
    int writes;     // pipelined by one client
};

std::ostream& operator<<(std::ostream& os, const WriteLoadCase& c)
{
    return os << c.name;
}

class WhileOneClientWrites : public testing::TestWithParam<WriteLoadCase> {
protected:
    void SetUp() override
    {
        server_ = StartServer();
        if (GetParam().lockHeld) {
            lock_ = std::make_unique<HeldLock>(server_->StateFolder());
        }
        flood_ = std::make_unique<WriteFlood>(server_->Port(), GetParam().writes);
        if (!GetParam().lockHeld) {
            flood_->WaitForReplies(20);  // the writes are under way
        }
    }

    std::unique_ptr<ChildServer> server_;
    std::unique_ptr<HeldLock> lock_;
    std::unique_ptr<WriteFlood> flood_;
};

TEST_P(WhileOneClientWrites, AnotherClientsReadsAreAnsweredAtOnce)
{
    RawClient reader(server_->Port());
    long long slowest = 0;
    for (int i = 1; i <= 20; ++i) {
        const auto start = Clock::now();
        ASSERT_TRUE(reader.Send(SerialRead(i)));
        ASSERT_EQ(reader.ReceiveFrame(2000ms), SerialReadReply(i)) << "read " << i;
        slowest = std::max(slowest, Milliseconds(Clock::now() - start));
    }
    EXPECT_LT(slowest, 250);
}

TEST_P(WhileOneClientWrites, StopSignalEndsTheServerWithinASecondKeepingAcknowledgedWrites)
{
    const auto start = Clock::now();
    EXPECT_EQ(server_->Stop(1000ms), 0);
    EXPECT_LT(Milliseconds(Clock::now() - start), 1000);
    flood_->Finish();
    EXPECT_LT(flood_->Answered(), GetParam().writes) << "the stop came too late to tell";
    EXPECT_EQ(flood_->Other(), 0);
    lock_.reset();
    // The state holds the last write acknowledged or one sent after it.
    const int acknowledged = flood_->LastAcknowledged();
    const std::string stored = StoredTestUint16(server_->StateFolder());
    if (acknowledged == 0) {
        EXPECT_EQ(stored, std::to_string(kTestUint16Default) + "\n");
    } else {
        ASSERT_FALSE(stored.empty());
        EXPECT_GE(std::atoi(stored.c_str()), acknowledged) << stored;
    }
}

INSTANTIATE_TEST_SUITE_P(Server, WhileOneClientWrites,
                         testing::Values(WriteLoadCase{"ThreeWritesWhileTheLockIsHeld", true, 3},
                                         WriteLoadCase{"TwoThousandWrites", false, 2000}),
                         [](const testing::TestParamInfo<WriteLoadCase>& info) {
                             return std::string(info.param.name);
                         });

struct BusyCase {
    const char* name;
    Bytes write;  // to TEST_UINT16
    Bytes reply;  // when the device is not busy
};

std::ostream& operator<<(std::ostream& os, const BusyCase& c)
{
    return os << c.name;
}

class HeldLockWrites : public testing::TestWithParam<BusyCase> {};

TEST_P(HeldLockWrites, AreAnsweredBusySoonAndGoThroughOnceItIsReleased)
{
    const BusyCase& c = GetParam();
    const auto server = StartServer();
    RawClient client(server->Port());
    {
        HeldLock lock(server->StateFolder());
        const auto start = Clock::now();
        ASSERT_TRUE(client.Send(Frame(1, 1, c.write)));
        EXPECT_EQ(client.ReceiveFrame(3000ms), Frame(1, 1, ExceptionReply(c.write[0] | 0x80, 6)));
        EXPECT_LT(Milliseconds(Clock::now() - start), 1000);
        // Nothing was written.
        ASSERT_TRUE(client.Send(GoodRead(2, 1)));
        EXPECT_EQ(client.ReceiveFrame(), GoodReadReply(2, 1));
    }
    ASSERT_TRUE(client.Send(Frame(3, 1, c.write)));
    EXPECT_EQ(client.ReceiveFrame(), Frame(3, 1, c.reply));
    EXPECT_EQ(StoredTestUint16(server->StateFolder()), "7\n");
}

INSTANTIATE_TEST_SUITE_P(
    Server, HeldLockWrites,
    testing::Values(BusyCase{"WriteOne", WriteOne(kTestUint16, 7), WriteOne(kTestUint16, 7)},
                    BusyCase{"WriteSeveral",
                             Join({{0x10}, Word(kTestUint16), Word(1), {0x02}, Word(7)}),
                             Join({{0x10}, Word(kTestUint16), Word(1)})}),
    [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Reads answer what the device's state holds now, whatever programs opening
// the device directly, or anyone, did to it since the last read.

namespace fs = std::filesystem;

void WriteDirectly(const fs::path& stateFolder, int value)
{
    support::ProcessOptions options;
    options.environment["CVM_SIM_STATE_DIR"] = stateFolder.string();
    options.environment["CVM_SIM_FAULTS"] = "";
    const auto run = support::RunProcess({kWriteName, "-q", "-i", std::to_string(kServedSerial),
                                          "TEST_UINT16", std::to_string(value)},
                                         options);
    if (run.status != 0) {
        throw std::runtime_error("write-name: " + run.err);
    }
}

fs::path Moved(const fs::path& path)
{
    fs::path away = path;
    away += ".away";
    fs::rename(path, away);
    return away;
}

struct StateChange {
    const char* name;
    // Given the state folder.
    void (*change)(const fs::path& folder);
    Bytes reply;  // to a read of TEST_UINT16
    // Before anything is written, if given.
    void (*prepare)(const fs::path& folder) = nullptr;
};

std::ostream& operator<<(std::ostream& os, const StateChange& c)
{
    return os << c.name;
}

class StateChanges : public testing::TestWithParam<StateChange> {};

TEST_P(StateChanges, AreSeenByTheNextRead)
{
    const StateChange& c = GetParam();
    // Its state folder is made once the server runs, below one that can be moved.
    ChildServer server({kServer, "--port", "0"}, 15s, "above/state");
    const fs::path folder = server.StateFolder();
    RawClient client(server.Port());
    if (c.prepare != nullptr) {
        c.prepare(folder);
    }
    WriteDirectly(folder, 1);
    for (int transaction : {1, 2}) {  // the second answered from what the first looked at
        ASSERT_TRUE(client.Send(Frame(transaction, 1, ReadRequest(kTestUint16, 1))));
        ASSERT_EQ(client.ReceiveFrame(), Frame(transaction, 1, Join({{0x03, 0x02}, Word(1)})));
    }
    c.change(folder);
    ASSERT_TRUE(client.Send(Frame(3, 1, ReadRequest(kTestUint16, 1))));
    EXPECT_EQ(client.ReceiveFrame(), Frame(3, 1, c.reply));
}

INSTANTIATE_TEST_SUITE_P(
    Server, StateChanges,
    testing::Values(
        StateChange{"AProgramsWrite", [](const fs::path& folder) { WriteDirectly(folder, 2); },
                    Join({{0x03, 0x02}, Word(2)})},
        StateChange{"StateFileRemoved",
                    [](const fs::path& folder) {
                        fs::remove(folder / ("device-" + std::to_string(kServedSerial) + ".state"));
                    },
                    Join({{0x03, 0x02}, Word(kTestUint16Default)})},
        StateChange{"FolderMovedAndMadeAgain",
                    [](const fs::path& folder) {
                        Moved(folder);
                        WriteDirectly(folder, 3);
                    },
                    Join({{0x03, 0x02}, Word(3)})},
        StateChange{"FolderRemovedAndMadeAgain",
                    [](const fs::path& folder) {
                        fs::remove_all(folder);
                        WriteDirectly(folder, 4);
                    },
                    Join({{0x03, 0x02}, Word(4)})},
        StateChange{"FolderAboveMovedAndMadeAgain",
                    [](const fs::path& folder) {
                        Moved(folder.parent_path());
                        WriteDirectly(folder, 5);
                    },
                    Join({{0x03, 0x02}, Word(5)})},
        StateChange{"FolderAboveMadeALinkToAnother",
                    [](const fs::path& folder) {
                        const fs::path above = folder.parent_path();
                        const fs::path other = above.parent_path() / "other";
                        WriteDirectly(other / folder.filename(), 6);
                        fs::remove_all(above);
                        fs::create_directory_symlink(other, above);
                    },
                    Join({{0x03, 0x02}, Word(6)})},
        StateChange{"ALinkOnThePathMadeToLeadElsewhere",
                    [](const fs::path& folder) {
                        const fs::path link = folder.parent_path();
                        const fs::path other = link.parent_path() / "other";
                        WriteDirectly(other / folder.filename(), 7);
                        fs::remove(link);
                        fs::create_directory_symlink(other, link);
                    },
                    Join({{0x03, 0x02}, Word(7)}),
                    [](const fs::path& folder) {
                        const fs::path link = folder.parent_path();
                        const fs::path first = link.parent_path() / "first";
                        fs::create_directory(first);
                        fs::create_directory_symlink(first, link);
                    }},
        StateChange{"FolderMadeWritableByOthers",
                    [](const fs::path& folder) {
                        fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
                    },
                    ExceptionReply(0x83, 4)}),
    [](const testing::TestParamInfo<StateChange>& info) { return std::string(info.param.name); });

TEST(Writes, ARequestAfterAWriteOfItsOwnSeesIt)
{
    const auto server = StartServer();
    RawClient client(server->Port());
    // All in one send: each read is answered after the write before it.
    ASSERT_TRUE(client.Send(
        Join({Frame(1, 1, WriteOne(kTestUint16, 11)), Frame(2, 1, ReadRequest(kTestUint16, 1)),
              Frame(3, 1, WriteOne(kTestUint16, 12)), Frame(4, 1, ReadRequest(kTestUint16, 1))})));
    EXPECT_EQ(client.ReceiveFrame(), WriteOneReply(1, kTestUint16, 11));
    EXPECT_EQ(client.ReceiveFrame(), Frame(2, 1, Join({{0x03, 0x02}, Word(11)})));
    EXPECT_EQ(client.ReceiveFrame(), WriteOneReply(3, kTestUint16, 12));
    EXPECT_EQ(client.ReceiveFrame(), Frame(4, 1, Join({{0x03, 0x02}, Word(12)})));
}

// A mask write changes the bits it names of what the device holds when it
// is made: another program's write since the server last looked is kept.
TEST(Writes, AMaskWriteChangesTheBitsOfWhatTheDeviceHoldsThen)
{
    const auto server = StartServer();
    RawClient client(server->Port());
    ASSERT_TRUE(client.Send(Frame(1, 1, ReadRequest(kTestUint16, 1))));
    EXPECT_EQ(client.ReceiveFrame(), Frame(1, 1, Join({{0x03, 0x02}, Word(0x1234)})));
    WriteDirectly(server->StateFolder(), 0x8001);

    const Bytes setBit3 = Join({{0x16}, Word(kTestUint16), Word(0xFFF7), Word(0x0008)});
    ASSERT_TRUE(client.Send(Frame(2, 1, setBit3)));
    EXPECT_EQ(client.ReceiveFrame(), Frame(2, 1, setBit3));
    EXPECT_EQ(StoredTestUint16(server->StateFolder()), std::to_string(0x8009) + "\n");
    ASSERT_TRUE(client.Send(Frame(3, 1, ReadRequest(kTestUint16, 1))));
    EXPECT_EQ(client.ReceiveFrame(), Frame(3, 1, Join({{0x03, 0x02}, Word(0x8009)})));
}

// ---------------------------------------------------------------------------
// The command line.

support::ProcessResult RunServer(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& environment = {})
{
    support::TempFolder state("cvm-server-options");
    support::ProcessOptions options;
    options.environment["CVM_SIM_STATE_DIR"] = state.Path();
    for (const auto& [name, value] : environment) {
        options.environment[name] = value;
    }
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

std::ostream& operator<<(std::ostream& os, const RefusedCase& c)
{
    return os << c.name;
}

class RefusedOptions : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedOptions, GiveOneErrorLineAndStatus1)
{
    const RefusedCase& c = GetParam();
    const auto run = RunServer(c.args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_match(run.err, std::regex("corvane-sim-server: error: [^\n]*\n")))
        << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Server, RefusedOptions,
    testing::Values(RefusedCase{"PortTooLarge", {"--port", "99999"}, "99999"},
                    RefusedCase{"PortNegative", {"--port", "-1"}, "-1"},
                    RefusedCase{"PortNotANumber", {"--port", "abc"}, "abc"},
                    RefusedCase{"PortWithTrailingText", {"--port", "502x"}, "502x"},
                    RefusedCase{"PortWithoutValue", {"--port"}, "--port"},
                    RefusedCase{"PortTwice", {"--port", "1", "--port", "2"}, "--port"},
                    RefusedCase{"BindNotAnAddress", {"--bind", "garbage"}, "garbage"},
                    RefusedCase{"BindNotOnThisMachine",
                                {"--bind", "192.0.2.1", "--port", "0"},
                                "Cannot assign requested address"},
                    RefusedCase{"SerialIsAnAddress", {"--serial", "192.0.2.21"}, "192.0.2.21"},
                    RefusedCase{"SerialOfNoDevice", {"--serial", "470020003"}, "470020003"},
                    RefusedCase{"SerialNotANumber", {"--serial", "HARRIER"}, "HARRIER"},
                    RefusedCase{"IdleTimeoutZero", {"--idle-timeout", "0"}, "--idle-timeout"},
                    RefusedCase{"IdleTimeoutNotANumber", {"--idle-timeout", "1s"}, "1s"},
                    RefusedCase{"MaxClientsZero", {"--max-clients", "0"}, "--max-clients"},
                    RefusedCase{"MaxClientsTooMany", {"--max-clients", "100000"}, "100000"},
                    RefusedCase{"UnknownOption", {"--frobnicate"}, "--frobnicate"},
                    RefusedCase{"UnknownOptionLikeAPlaceholder",
                                {"--%canonical_option%"},
                                "--%canonical_option%"},
                    RefusedCase{"Argument", {"extra"}, "extra"},
                    // What was given is shown on the one line, as nothing a
                    // terminal acts on.
                    RefusedCase{"PortWithAnEscape", {"--port", "1\x1b[2J"}, "'1\\x1b[2J'"},
                    RefusedCase{"ArgumentWithANewline", {"extra\nline"}, "'extra\\nline'"},
                    RefusedCase{"UnknownOptionWithACarriageReturn",
                                {"--x\rcorvane-sim-server: device"},
                                "--x\\rcorvane-sim-server: device"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A map is checked before anything is served.
INSTANTIATE_TEST_SUITE_P(
    Map, RefusedOptions,
    testing::Values(
        RefusedCase{"Missing", {"--map", "/none/m.csv"}, "--map: /none/m.csv: no such file"},
        RefusedCase{"ADirectory", {"--map", "/"}, "--map: /: a directory, not a file"},
        RefusedCase{"WithoutValue", {"--map"}, "--map"},
        RefusedCase{"PathWithANewline",
                    {"--map", "/none/a\nb.csv"},
                    "--map: /none/a\\nb.csv: no such file"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// What stops the device from being opened is one line that says why: a map
// named by the variable, or a state folder others could write in.
TEST(ServerStart, AnUnusableMapOrStateFolderIsOneLineSayingWhy)
{
    support::TempFolder folder("cvm-server-start");
    const std::string map = folder.Path() + "/device.csv";
    std::ofstream(map) << "name,address,type,access\nLEVEL,0,DOUBLE,read\n";
    const std::string shared = folder.Path() + "/shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all);

    const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
        {{{"CVM_REGISTER_MAP", map}},
         "CVM_REGISTER_MAP: " + map +
             ":2: unknown type 'DOUBLE' (UINT16, INT16, UINT32, INT32, UINT64, INT64, FLOAT32, "
             "FLOAT64, BOOL or BYTE)"},
        {{{"CVM_SIM_STATE_DIR", shared}},
         "cannot open simulated device 470020002: CVM_STATE_FOLDER_UNSAFE (1031): the state "
         "folder " +
             shared + " is a symbolic link, another user's, or writable by group or others"},
    };
    for (const auto& [environment, reason] : cases) {
        SCOPED_TRACE(reason);
        const auto run = RunServer({"--port", "0"}, environment);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "corvane-sim-server: error: " + reason + "\n");
    }
}

// --map is the map served, read once: the variable that names a map for the
// programs is not read, not even when it names one that is unusable.
TEST(ServerStart, ServesTheMapOfMapWhateverTheVariableNames)
{
    support::TempFolder folder("cvm-server-map");
    const std::string given = folder.Path() + "/given.csv";
    support::WriteFile(given, "name,address,type,access,default\nLEVEL,7,UINT16,read,42\n");
    const std::string other = folder.Path() + "/other.csv";
    support::WriteFile(other, "name,address,type,access\nLEVEL,0,DOUBLE,read\n");

    ChildServer server(
        {"/usr/bin/env", "CVM_REGISTER_MAP=" + other, kServer, "--port", "0", "--map", given});
    RawClient client(server.Port());
    ASSERT_TRUE(client.Send(Frame(1, 1, ReadRequest(7, 1))));
    EXPECT_EQ(client.ReceiveFrame(), Frame(1, 1, Join({{0x03, 0x02}, Word(42)})));
    ASSERT_TRUE(client.Send(Frame(2, 1, ReadRequest(60028, 2))));  // the built-in SERIAL_NUMBER
    EXPECT_EQ(client.ReceiveFrame(), Frame(2, 1, ExceptionReply(0x83, 2)));
}

// A map file with all four tables: each served by its own functions, a
// word of bit rows made of its bits, and what a client wrote still there
// after a restart.
TEST(ServerStart, ServesTheFourTablesOfAMapFile)
{
    const std::string text =
        "name,kind,address,type,access,default,bit,order\n"
        "LEVEL,holding,0,UINT16,read-write,42,,\n"
        "TOTAL,holding,1,UINT32,read,65538,,CDAB\n"
        "RUN,holding,10,,read-write,1,0,\n"
        "FAULT,holding,10,,read,1,15,\n"
        "TEMP,input,0,INT16,read,-125,,\n"
        "READY,input,5,,read,1,1,\n"
        "LINK,input,5,,read,1,4,\n"
        "PUMP,coil,0,,read-write,1,,\n"
        "VALVE,coil,1,,read-write,0,,\n"
        "LAMP,coil,2,,read,1,,\n"
        "DOOR,discrete,0,,read,1,,\n"
        "SMOKE,discrete,1,,read,0,,\n"
        "FLOOD,discrete,2,,read,1,,\n";
    if (const auto parsed = corvane_sim::ParseRegisterMap(text);
        const auto* error = std::get_if<corvane_sim::MapFileError>(&parsed)) {
        FAIL() << corvane_sim::Describe("map.csv", *error);
    }
    support::TempFolder folder("cvm-server-tables");
    const std::string map = folder.Path() + "/tables.csv";
    support::WriteFile(map, text);
    const std::string state = folder.Path() + "/state";
    std::filesystem::create_directory(state);
    std::filesystem::permissions(state, std::filesystem::perms::owner_all);
    const std::vector<std::string> argv{
        "/usr/bin/env", "CVM_SIM_STATE_DIR=" + state, kServer, "--port", "0", "--map", map};
    struct Exchange {
        Bytes request;
        Bytes reply;
    };
    const auto exchange = [](RawClient& client, const std::vector<Exchange>& exchanges) {
        int transaction = 0;
        for (const Exchange& e : exchanges) {
            ++transaction;
            SCOPED_TRACE(transaction);
            ASSERT_TRUE(client.Send(Frame(transaction, 1, e.request)));
            EXPECT_EQ(client.ReceiveFrame(), Frame(transaction, 1, e.reply));
        }
    };
    {
        ChildServer server(argv);
        RawClient client(server.Port());
        exchange(client,
                 {
                     {Join({{0x01}, Word(0), Word(3)}), {0x01, 0x01, 0x05}},
                     {Join({{0x02}, Word(0), Word(3)}), {0x02, 0x01, 0x05}},
                     {Join({{0x04}, Word(0), Word(1)}), {0x04, 0x02, 0xFF, 0x83}},
                     {Join({{0x04}, Word(5), Word(1)}), {0x04, 0x02, 0x00, 0x12}},
                     {ReadRequest(0, 3), {0x03, 0x06, 0x00, 0x2A, 0, 2, 0, 1}},
                     {ReadRequest(10, 1), {0x03, 0x02, 0x80, 0x01}},
                     {Join({{0x05}, Word(1), Word(0xFF00)}), Join({{0x05}, Word(1), Word(0xFF00)})},
                     {Join({{0x05}, Word(2), Word(0)}), ExceptionReply(0x85, 2)},
                     {Join({{0x06}, Word(5), Word(0)}), ExceptionReply(0x86, 2)},
                     {Join({{0x06}, Word(10), Word(0)}), Join({{0x06}, Word(10), Word(0)})},
                 });
        EXPECT_EQ(server.Stop(), 0);
    }
    ChildServer server(argv);
    RawClient client(server.Port());
    exchange(client, {
                         {Join({{0x01}, Word(0), Word(3)}), {0x01, 0x01, 0x07}},
                         {ReadRequest(10, 1), {0x03, 0x02, 0x80, 0x00}},
                     });
}

TEST(ServerOptions, ABindThatFailsSaysWhy)
{
    // A port another socket holds.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    const auto run = RunServer({"--port", port});
    ::close(holder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvane-sim-server: error: cannot listen on 127.0.0.1 port " + port +
                           ": Address already in use\n");
}

TEST(ServerOptions, HelpGoesToStandardOutput)
{
    for (const char* help : {"--help", "-h"}) {
        const auto run = RunServer({help});
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.err, "") << help;
        EXPECT_EQ(run.out.rfind("usage: corvane-sim-server [OPTION]...\n", 0), 0u) << run.out;
        for (const char* option : {"--port", "--bind", "--serial", "--idle-timeout",
                                   "--max-clients", "--map", "--help", "--version"}) {
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        }
    }
}

TEST(ServerOptions, VersionIsTheProjectVersion)
{
    const auto run = RunServer({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string("corvane-sim-server ") + PROJECT_VERSION + "\n");
}

struct AcceptedCase {
    const char* name;
    std::vector<std::string> args;
    const char* address;  // to connect to
    int serial;           // of the device served
};

std::ostream& operator<<(std::ostream& os, const AcceptedCase& c)
{
    return os << c.name;
}

class AcceptedOptions : public testing::TestWithParam<AcceptedCase> {};

bool HaveIpv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

// The server starts, says what it serves where, and serves it there.
TEST_P(AcceptedOptions, StartTheServerAsAsked)
{
    const AcceptedCase& c = GetParam();
    if (std::string(c.address) == "::1" && !HaveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    std::vector<std::string> argv{kServer};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildServer server(argv);
    EXPECT_EQ(server.ReadyLine(), "corvane-sim-server: device " + std::to_string(c.serial) +
                                      " on " + c.address + " port " +
                                      std::to_string(server.Port()));
    RawClient client(server.Port(), c.address);
    ASSERT_TRUE(client.Send(Frame(1, 1, ReadRequest(60028, 2))));  // SERIAL_NUMBER
    EXPECT_EQ(client.ReceiveFrame(),
              Frame(1, 1, Join({{0x03, 0x04}, Word(c.serial >> 16), Word(c.serial & 0xFFFF)})));
}

INSTANTIATE_TEST_SUITE_P(
    Server, AcceptedOptions,
    testing::Values(
        AcceptedCase{"PortWithEquals", {"--port=0"}, "127.0.0.1", 470020002},
        AcceptedCase{"Serial", {"--port", "0", "--serial", "470030003"}, "127.0.0.1", 470030003},
        AcceptedCase{"UsbDevice", {"--serial=470010001", "--port=0"}, "127.0.0.1", 470010001},
        AcceptedCase{"Ipv6", {"--bind", "::1", "--port", "0"}, "::1", 470020002},
        AcceptedCase{"Limits",
                     {"--port", "0", "--idle-timeout", "30", "--max-clients", "1"},
                     "127.0.0.1",
                     470020002}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The device's state: a read the server cannot answer from its file fails.

// What a read of TEST_UINT16 gets while other clients hold every descriptor
// the server may open: a device failure, never the default as if nothing
// had been written; once they go, the value written before.
TEST(NoDescriptorLeft, AReadFailsAndLosesNothing)
{
    ChildServer server({"sh", "-c", "ulimit -n 30 && exec \"$0\" \"$@\"", kServer, "--port", "0",
                        "--max-clients", "100"});
    RawClient client(server.Port());
    const Bytes write = Frame(1, 1, Join({{0x06}, Word(kTestUint16), Word(7)}));
    ASSERT_TRUE(client.Send(write));
    ASSERT_EQ(client.ReceiveFrame(), write);
    const Bytes read = Frame(2, 1, ReadRequest(kTestUint16, 1));
    const Bytes seven = Frame(2, 1, Join({{0x03, 0x02}, Word(7)}));
    const Bytes deviceFailure = Frame(2, 1, ExceptionReply(0x83, 4));

    // A state file that cannot be read fails a read too. It comes first for
    // the sanitizer build: its runtime needs a pipe the first time it checks
    // the type of the failure thrown, which it could not open later.
    const std::filesystem::path file =
        std::filesystem::path(server.StateFolder()) / "device-470020002.state";
    const std::filesystem::path aside = file.string() + "-aside";
    std::filesystem::rename(file, aside);
    std::filesystem::create_directory(file);
    ASSERT_TRUE(client.Send(read));
    EXPECT_EQ(client.ReceiveFrame(), deviceFailure);
    std::filesystem::remove(file);
    std::filesystem::rename(aside, file);
    // Until the server has taken all it can; each read meanwhile gives 7.
    auto replyOnceTaken = [&] {
        Bytes reply;
        for (const auto giveUp = Clock::now() + 10s; Clock::now() < giveUp;) {
            if (!client.Send(read)) {
                return Bytes{};
            }
            reply = client.ReceiveFrame();
            if (reply != seven) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return reply;
    };

    auto others = std::make_unique<std::vector<std::unique_ptr<RawClient>>>();
    for (int i = 0; i < 60; ++i) {
        others->push_back(std::make_unique<RawClient>(server.Port()));
    }
    EXPECT_EQ(replyOnceTaken(), deviceFailure);

    others.reset();
    const auto giveUp = Clock::now() + 10s;
    Bytes reply;
    do {
        ASSERT_TRUE(client.Send(read));
        reply = client.ReceiveFrame();
    } while (reply != seven && Clock::now() < giveUp);
    EXPECT_EQ(reply, seven) << "the value written before";
}

// Started with standard input and error closed, as a daemon may be, the
// server keeps those numbers taken: no client's socket (nor its own
// listener) gets one, where an error message would be sent to it.
TEST(ServerStart, ClosedStandardStreamsAreNotReused)
{
    ChildServer server({"/bin/sh", "-c", "exec \"$0\" \"$@\" <&- 2>&-", kServer, "--port", "0"});
    RawClient client(server.Port());
    ASSERT_TRUE(client.Send(Frame(1, 1, ReadRequest(kTestUint16, 1))));
    EXPECT_EQ(client.ReceiveFrame(), Frame(1, 1, Join({{0x03, 0x02}, Word(kTestUint16Default)})));
    for (const int fd : {0, 2}) {
        SCOPED_TRACE(fd);
        const std::string link =
            "/proc/" + std::to_string(server.Pid()) + "/fd/" + std::to_string(fd);
        EXPECT_EQ(std::filesystem::read_symlink(link), "/dev/null");
    }
}

}  // namespace
