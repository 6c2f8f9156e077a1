// The programs over Modbus TCP as a user runs them: against our simulated
// device server, side by side with mbpoll, and against servers that fail.
#include "support/ChildServer.h"
#include "support/Peers.h"
#include "support/Process.h"
#include "support/ProgramsUnderTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using support::ChildServer;
using support::FullListener;
using support::MissingProgram;
using support::MissingPython;
using support::UnusedPort;

namespace {

// The built programs, or the Windows ones under wine (support/ProgramsUnderTest.h).
const std::string kReadName = support::ProgramUnderTest("CVM_E2E_READ_NAME", READ_NAME_PATH);
const std::string kWriteName = support::ProgramUnderTest("CVM_E2E_WRITE_NAME", WRITE_NAME_PATH);

support::ProcessResult RunTool(const std::vector<std::string>& argv, int timeoutMs = 3000,
                               const std::string& stateFolder = "")
{
    auto result = support::RunToolUnderTest(argv, timeoutMs, stateFolder);
    EXPECT_FALSE(result.timedOut) << argv[0];
    return result;
}

std::string Endpoint(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

using support::MbpollValues;

class SimServer : public testing::Test {
protected:
    SimServer() : server_({SIM_SERVER_PATH, "--port", "0"}) {}

    support::ProcessResult Mbpoll(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MBPOLL_PATH, "-1", "-0", "-B",
                                      "-o",        "2",  "-p", std::to_string(server_.Port())};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunTool(argv);
    }
    support::ProcessResult Ours(const std::string& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{program,     "-q", "-c",
                                      "CVM_ctTCP", "-i", Endpoint(server_.Port())};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunTool(argv);
    }

    // A program on the server's machine opening the served device itself.
    support::ProcessResult Local(const std::string& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{program, "-q", "-i", kServedSerial};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunTool(argv, 3000, server_.StateFolder());
    }

    static constexpr const char* kServedSerial = "470020002";
    ChildServer server_;
};

struct Agreement {
    const char* name;
    const char* mbpollType;
    const char* address;
    const char* ours;    // written by our tool, read by mbpoll
    const char* theirs;  // written by mbpoll, read by our tool
};

TEST_F(SimServer, OurToolsAndMbpollReadWhatTheOtherWrote)
{
    CVM_SKIP_IF_MISSING(MissingProgram(MBPOLL_PATH, "mbpoll"));
    for (const Agreement& a : {Agreement{"SETPOINT", "4:float", "1000", "-2.75", "1234.5"},
                               Agreement{"TEST_INT32", "4:int", "55120", "-123456", "-654321"},
                               Agreement{"TEST_UINT16", "4", "55110", "65535", "513"}}) {
        SCOPED_TRACE(a.name);
        auto wrote = Ours(kWriteName, {a.name, "--value=" + std::string(a.ours)});
        ASSERT_EQ(wrote.status, 0) << wrote.err;
        auto polled = Mbpoll({"-t", a.mbpollType, "-r", a.address, "127.0.0.1"});
        ASSERT_EQ(polled.status, 0) << polled.out << polled.err;
        EXPECT_EQ(MbpollValues(polled.out), std::vector<std::string>{a.ours});

        polled = Mbpoll({"-t", a.mbpollType, "-r", a.address, "127.0.0.1", "--", a.theirs});
        ASSERT_EQ(polled.status, 0) << polled.out << polled.err;
        auto read = Ours(kReadName, {a.name});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, std::string(a.theirs) + "\n");
    }
}

// One device, one set of values: the running server answers with what a
// program wrote to the device directly, and the reverse.
TEST_F(SimServer, SharesItsDeviceWithProgramsOpeningItDirectly)
{
    CVM_SKIP_IF_MISSING(MissingProgram(MBPOLL_PATH, "mbpoll"));
    const std::vector<std::string> setpoint{"-t", "4:float", "-r", "1000", "127.0.0.1"};
    EXPECT_EQ(MbpollValues(Mbpoll(setpoint).out), std::vector<std::string>{"0"});

    auto wrote = Local(kWriteName, {"SETPOINT", "2.5"});
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(MbpollValues(Mbpoll(setpoint).out), std::vector<std::string>{"2.5"});
    EXPECT_EQ(Ours(kReadName, {"SETPOINT"}).out, "2.5\n");

    auto polled = Mbpoll({"-t", "4:float", "-r", "1000", "127.0.0.1", "--", "-1234.5"});
    ASSERT_EQ(polled.status, 0) << polled.out << polled.err;
    EXPECT_EQ(Local(kReadName, {"SETPOINT"}).out, "-1234.5\n");

    wrote = Local(kWriteName, {"SIM_RESET", "1"});
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(Ours(kReadName, {"SETPOINT"}).out, "0\n");
}

// What keeps the server's device state from being saved (or read) for a
// while, and its removal.
struct StateObstacle {
    const char* label;
    void (*place)(const std::filesystem::path& folder);
    void (*remove)(const std::filesystem::path& folder);
    bool readsFail;  // else they give the defaults
};

std::ostream& operator<<(std::ostream& os, const StateObstacle& o)
{
    return os << o.label;
}

std::filesystem::path Away(const std::filesystem::path& path)
{
    std::filesystem::path away = path;
    away += ".away";
    return away;
}

class ServerState : public SimServer, public testing::WithParamInterface<StateObstacle> {};

// A failed save fails that request only: the server keeps using the state
// file, for its own writes and to see those of programs opening the device.
TEST_P(ServerState, AFailedRequestLeavesTheNextOneUsingTheFile)
{
    const StateObstacle& o = GetParam();
    const std::filesystem::path folder = server_.StateFolder();
    ASSERT_EQ(Ours(kWriteName, {"SETPOINT", "1"}).status, 0);

    o.place(folder);
    const auto wrote = Ours(kWriteName, {"SETPOINT", "2.5"});
    const auto read = Ours(kReadName, {"SETPOINT"});
    o.remove(folder);

    EXPECT_EQ(wrote.status, 255);
    EXPECT_EQ(wrote.err,
              "error - CVM_eWriteName(1, SETPOINT, 2.5) returned: CVM_MODBUS_DEVICE_FAILURE "
              "(1026)\n");
    if (o.readsFail) {
        EXPECT_EQ(read.err,
                  "error - CVM_eReadName(1, SETPOINT, &Value) returned: "
                  "CVM_MODBUS_DEVICE_FAILURE (1026)\n");
    } else {
        EXPECT_EQ(read.out, "0\n");
    }
    EXPECT_EQ(Local(kReadName, {"SETPOINT"}).out, "1\n") << "the file kept what it had";

    ASSERT_EQ(Ours(kWriteName, {"SETPOINT", "3.5"}).status, 0);
    EXPECT_EQ(Local(kReadName, {"SETPOINT"}).out, "3.5\n");
    ASSERT_EQ(Local(kWriteName, {"SETPOINT", "4"}).status, 0);
    EXPECT_EQ(Ours(kReadName, {"SETPOINT"}).out, "4\n");
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, ServerState,
    testing::Values(StateObstacle{"FolderReplacedByAFile",
                                  [](const std::filesystem::path& folder) {
                                      std::filesystem::rename(folder, Away(folder));
                                      std::ofstream(folder) << "not a folder\n";
                                  },
                                  [](const std::filesystem::path& folder) {
                                      std::filesystem::remove(folder);
                                      std::filesystem::rename(Away(folder), folder);
                                  },
                                  false},
                    StateObstacle{"StateFileUnreadable",
                                  [](const std::filesystem::path& folder) {
                                      const auto file = folder / "device-470020002.state";
                                      std::filesystem::rename(file, Away(file));
                                      std::filesystem::create_directory(file);
                                  },
                                  [](const std::filesystem::path& folder) {
                                      const auto file = folder / "device-470020002.state";
                                      std::filesystem::remove(file);
                                      std::filesystem::rename(Away(file), file);
                                  },
                                  true}),
    [](const testing::TestParamInfo<StateObstacle>& info) {
        return std::string(info.param.label);
    });

TEST_F(SimServer, ServesTheDeviceIdentity)
{
    CVM_SKIP_IF_MISSING(MissingProgram(MBPOLL_PATH, "mbpoll"));
    auto polled = Mbpoll({"-t", "4:float", "-r", "60000", "-c", "2", "127.0.0.1"});
    EXPECT_EQ(MbpollValues(polled.out), (std::vector<std::string>{"9", "1.5"}));
    polled = Mbpoll({"-t", "4:int", "-r", "60028", "127.0.0.1"});
    EXPECT_EQ(MbpollValues(polled.out), std::vector<std::string>{"470020002"});
    polled = Mbpoll({"-t", "4:hex", "-r", "60020", "-c", "4", "127.0.0.1"});
    EXPECT_EQ(MbpollValues(polled.out),
              (std::vector<std::string>{"0x0000", "0x0243", "0x5603", "0xEFA2"}));

    const auto listed = RunTool(
        {kReadName, "-c", "CVM_ctETHERNET", "-i", Endpoint(server_.Port()), "FIRMWARE_VERSION"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "CVM_OpenS(CVM_dtANY, CVM_ctETHERNET, " + Endpoint(server_.Port()) +
                              ", &handle)\n"
                              "Handle 1:\n\tdeviceType: CVM_dtHARRIER\n\tconnectionType: "
                              "CVM_ctETHERNET\n\tserialNumber: 0\n\tIP address: 127.0.0.1\n"
                              "\tport: " +
                              std::to_string(server_.Port()) +
                              "\nCVM_eReadName(1, FIRMWARE_VERSION, &Value)\n1.5\nCVM_Close(1)\n");
}

TEST_F(SimServer, RefusesWhatTheMapForbids)
{
    CVM_SKIP_IF_MISSING(MissingProgram(MBPOLL_PATH, "mbpoll"));
    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    };
    for (const Refusal& r : {
             Refusal{{"-t", "4:float", "-r", "60000", "127.0.0.1", "--", "3"},
                     "Illegal data address"},
             Refusal{{"-t", "4", "-r", "2000", "127.0.0.1"}, "Illegal data address"},
             Refusal{{"-t", "4", "-r", "61998", "-c", "2", "127.0.0.1"}, "Illegal data address"},
             Refusal{{"-t", "4", "-r", "1000", "127.0.0.1", "--", "1"}, "Illegal data value"},
             // Every register of the map is a holding register: the other
             // tables hold nothing, wherever a client looks.
             Refusal{{"-t", "0", "-r", "1000", "127.0.0.1"}, "Illegal data address"},
             Refusal{{"-t", "0", "-r", "1000", "127.0.0.1", "--", "1"}, "Illegal data address"},
             Refusal{{"-t", "1", "-r", "55111", "127.0.0.1"}, "Illegal data address"},
             Refusal{{"-t", "3", "-r", "55111", "127.0.0.1"}, "Illegal data address"},
         }) {
        SCOPED_TRACE(r.args[3]);
        const auto polled = Mbpoll(r.args);
        EXPECT_NE((polled.out + polled.err).find(r.message), std::string::npos)
            << polled.out << polled.err;
    }
    // Out of range values are stored clipped, as a local write would.
    Mbpoll({"-t", "4:float", "-r", "1000", "127.0.0.1", "--", "20000"});
    EXPECT_EQ(Ours(kReadName, {"SETPOINT"}).out, "10000\n");
}

TEST_F(SimServer, StopsCleanlyOnSigterm)
{
    EXPECT_EQ(Ours(kReadName, {"TEST_UINT16"}).out, "4660\n");
    EXPECT_EQ(server_.Stop(), 0);
}

struct Fault {
    const char* label;
    const char* mode;  // of the fault server; "" for none
    std::vector<std::string> options;
    const char* failingCall;
    const char* codeName;
    int code;
};

std::ostream& operator<<(std::ostream& os, const Fault& f)
{
    return os << f.label;
}

class Faults : public testing::TestWithParam<Fault> {};

// One failure line with the code's name, status 255 (codes above 255; on
// Windows the code itself), and never past the timeout (300 ms) by much.
void ExpectFailure(const support::ProcessResult& run, const Fault& f,
                   std::chrono::steady_clock::duration elapsed)
{
    EXPECT_EQ(run.status, support::ExpectedStatus(f.code));
    const std::regex line(std::string("error - ") + f.failingCall + R"(\(.*\) returned: )" +
                          f.codeName + " \\(" + std::to_string(f.code) + "\\)\n");
    EXPECT_TRUE(std::regex_match(run.err, line)) << run.err;
    // Soon, with room for a loaded machine: a client that waited for
    // more would take its timeout again.
    EXPECT_LT(elapsed, std::chrono::seconds(3) + support::StartAllowance());
}

TEST_P(Faults, GiveTheirCodeOnOneLine)
{
    const Fault& f = GetParam();
    std::unique_ptr<ChildServer> server;
    std::unique_ptr<FullListener> full;
    int port = 0;
    if (std::string(f.mode) == "refused") {
        port = UnusedPort();
    } else if (std::string(f.mode) == "unreachable") {
        full = std::make_unique<FullListener>();
        port = full->Port();
    } else {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
        server = std::make_unique<ChildServer>(
            std::vector<std::string>{TEST_PYTHON, FAULT_SERVER, "--mode", f.mode});
        port = server->Port();
    }
    std::vector<std::string> argv{kReadName, "-c", "CVM_ctTCP", "-i", Endpoint(port)};
    argv.insert(argv.end(), f.options.begin(), f.options.end());
    argv.push_back("SETPOINT");
    const auto start = std::chrono::steady_clock::now();
    const auto run = RunTool(argv, 300);
    ExpectFailure(run, f, std::chrono::steady_clock::now() - start);
    if (support::UnderWine()) {
        EXPECT_EQ(support::WindowsErrorLevel(argv, support::ToolOptions(300)), f.code);
    }
}

const std::vector<std::string> kHarrier{"-d", "CVM_dtHARRIER"};  // opens without traffic

INSTANTIATE_TEST_SUITE_P(
    Modbus, Faults,
    testing::Values(
        Fault{"NothingListening", "refused", {}, "CVM_OpenS", "CVM_CONNECTION_REFUSED", 1016},
        Fault{"ConnectNeverAnswered", "unreachable", {}, "CVM_OpenS", "CVM_NETWORK_TIMEOUT", 1018},
        Fault{"NoReplyAtOpen", "silent", {}, "CVM_OpenS", "CVM_NETWORK_TIMEOUT", 1018},
        Fault{"NoReply", "silent", kHarrier, "CVM_eReadName", "CVM_NETWORK_TIMEOUT", 1018},
        Fault{"ClosedMidReply", "close-mid-reply", kHarrier, "CVM_eReadName", "CVM_CONNECTION_LOST",
              1020},
        Fault{"MalformedReply", "malformed", kHarrier, "CVM_eReadName", "CVM_MALFORMED_REPLY",
              1021},
        Fault{"IllegalFunction",
              "exception:1",
              {},
              "CVM_eReadName",
              "CVM_MODBUS_ILLEGAL_FUNCTION",
              1022},
        Fault{"IllegalAddress",
              "exception:2",
              {},
              "CVM_eReadName",
              "CVM_MODBUS_ILLEGAL_DATA_ADDRESS",
              1023},
        Fault{"IllegalValue",
              "exception:3",
              {},
              "CVM_eReadName",
              "CVM_MODBUS_ILLEGAL_DATA_VALUE",
              1024},
        Fault{
            "DeviceFailure", "exception:4", {}, "CVM_eReadName", "CVM_MODBUS_DEVICE_FAILURE", 1026},
        Fault{"DeviceBusy", "exception:6", {}, "CVM_eReadName", "CVM_MODBUS_DEVICE_BUSY", 1025},
        Fault{"GatewayFailed",
              "exception:11",
              {},
              "CVM_eReadName",
              "CVM_MODBUS_DEVICE_FAILURE",
              1026},
        Fault{"Acknowledge", "exception:5", {}, "CVM_eReadName", "CVM_MODBUS_DEVICE_FAILURE", 1026},
        Fault{
            "ExceptionNine", "exception:9", {}, "CVM_eReadName", "CVM_MODBUS_DEVICE_FAILURE", 1026},
        Fault{"ExceptionTwelve",
              "exception:12",
              {},
              "CVM_eReadName",
              "CVM_MODBUS_DEVICE_FAILURE",
              1026},
        Fault{"Exception255",
              "exception:255",
              {},
              "CVM_eReadName",
              "CVM_MODBUS_DEVICE_FAILURE",
              1026},
        // Exception 0 does not exist: the reply contradicts itself.
        Fault{"ExceptionZero", "exception:0", kHarrier, "CVM_eReadName", "CVM_MALFORMED_REPLY",
              1021}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.label); });

// What a reply must match of its request, each broken alone by the fault
// server: a program given such a reply fails and prints no value.
struct Mismatch {
    const char* label;
    const char* mode;
    const char* name;  // of the register read, or written with 1
    bool write;
};

std::ostream& operator<<(std::ostream& os, const Mismatch& m)
{
    return os << m.label;
}

std::vector<std::string> TcpCommand(bool write, int port, const std::string& name)
{
    std::vector<std::string> argv{write ? kWriteName : kReadName,
                                  "-q",
                                  "-d",
                                  "CVM_dtHARRIER",
                                  "-c",
                                  "CVM_ctTCP",
                                  "-i",
                                  Endpoint(port),
                                  name};
    if (write) {
        argv.push_back("1");
    }
    return argv;
}

class Mismatches : public testing::TestWithParam<Mismatch> {};

TEST_P(Mismatches, AreMalformedRepliesAndPrintNothing)
{
    const Mismatch& m = GetParam();
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer server({TEST_PYTHON, FAULT_SERVER, "--mode", m.mode});
    const auto start = std::chrono::steady_clock::now();
    const auto run = RunTool(TcpCommand(m.write, server.Port(), m.name), 300);
    ExpectFailure(run,
                  Fault{m.label,
                        m.mode,
                        {},
                        m.write ? "CVM_eWriteName" : "CVM_eReadName",
                        "CVM_MALFORMED_REPLY",
                        1021},
                  std::chrono::steady_clock::now() - start);
    EXPECT_EQ(run.out, "");
}

// SETPOINT is two words, written with function 16; TEST_UINT16 one, with 6.
INSTANTIATE_TEST_SUITE_P(
    Modbus, Mismatches,
    testing::Values(Mismatch{"ReadFromUnit2", "unit:2", "TEST_UINT16", false},
                    Mismatch{"ReadFromUnit0", "unit:0", "TEST_UINT16", false},
                    Mismatch{"WriteFromUnit2", "unit:2", "SETPOINT", true},
                    Mismatch{"ReadProtocol1", "protocol:1", "TEST_UINT16", false},
                    Mismatch{"ReadProtocol256", "protocol:256", "SETPOINT", false},
                    Mismatch{"WriteProtocol256", "protocol:256", "TEST_UINT16", true},
                    Mismatch{"ReadLength2", "length:2", "TEST_UINT16", false},
                    Mismatch{"ReadLength200", "length:200", "SETPOINT", false},
                    Mismatch{"WriteLength200", "length:200", "SETPOINT", true},
                    Mismatch{"ReadOtherTransaction", "next-transaction", "TEST_UINT16", false},
                    Mismatch{"WriteOtherTransaction", "next-transaction", "SETPOINT", true},
                    Mismatch{"MultipleEchoOtherAddress", "echo-address", "SETPOINT", true},
                    Mismatch{"MultipleEchoOtherCount", "echo-quantity", "SETPOINT", true},
                    Mismatch{"SingleEchoOtherAddress", "echo-address", "TEST_UINT16", true},
                    Mismatch{"SingleEchoOtherValue", "echo-quantity", "TEST_UINT16", true}),
    [](const testing::TestParamInfo<Mismatch>& info) { return std::string(info.param.label); });

// The same server answering correctly: the mismatches above are all that
// fails them.
TEST(FaultServer, ItsCorrectRepliesAreAccepted)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer server({TEST_PYTHON, FAULT_SERVER, "--mode", "correct"});
    for (bool write : {false, true}) {
        for (const char* name : {"TEST_UINT16", "SETPOINT"}) {
            SCOPED_TRACE(std::string(name) + (write ? " written" : " read"));
            const auto run = RunTool(TcpCommand(write, server.Port(), name), 300);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
        }
    }
    // The server holds 0x1234 in every word.
    EXPECT_EQ(RunTool(TcpCommand(false, server.Port(), "TEST_UINT16")).out,
              std::to_string(0x1234) + "\n");
}

// A host program with every descriptor below FD_SETSIZE taken, so the
// socket the library opens is numbered above it.
class ManyOpenFiles : public testing::Test {
protected:
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
        server_ = std::make_unique<ChildServer>(
            std::vector<std::string>{TEST_PYTHON, PYMODBUS_SERVER, "--size", "62000"});
        EXPECT_EQ(server_->SendCommand("set 55110 " + std::to_string(kBefore)), "ok");
    }
    std::string Word() { return server_->SendCommand("get 55110 1"); }

    static constexpr int kBefore = 17;  // TEST_UINT16 on the server at the start
    static constexpr int kWritten = 4242;
    static constexpr int kSkipped = 77;
    std::unique_ptr<ChildServer> server_;
};

struct LibraryCalls {
    const char* freed;  // descriptors the host closes after the open; "none": all taken
    std::vector<std::string> lines;
    bool written;
};

TEST_F(ManyOpenFiles, CallsWorkOnceALowDescriptorIsFreeAndFailCleanlyOtherwise)
{
    const std::string value = std::to_string(kWritten);
    for (const LibraryCalls& c : {
             LibraryCalls{"1", {"open=0", "write=0", "read=0 value=" + value}, true},
             LibraryCalls{"0", {"open=0", "write=1033", "read=1033 value=-1"}, false},
             LibraryCalls{"none", {"open=1033"}, false},
         }) {
        SCOPED_TRACE(c.freed);
        const auto run =
            RunTool({MANY_FILES_PATH, "calls", Endpoint(server_->Port()), c.freed, value});
        if (run.status == kSkipped) {
            GTEST_SKIP() << run.err;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        std::string expected;
        for (const auto& line : c.lines) {
            expected += line + "\n";
        }
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(Word(), std::to_string(c.written ? kWritten : kBefore));
        server_->SendCommand("set 55110 " + std::to_string(kBefore));
    }
}

TEST_F(ManyOpenFiles, ProgramsFailWithTheirCodeAndSendNothing)
{
    const std::string endpoint = Endpoint(server_->Port());
    struct Case {
        std::vector<std::string> command;
        const char* failingCall;
    };
    for (const Case& c : {
             // Reads PRODUCT_ID at the open.
             Case{{kReadName, "-q", "-c", "CVM_ctTCP", "-i", endpoint, "TEST_UINT16"}, "CVM_OpenS"},
             Case{{kWriteName, "-q", "-d", "CVM_dtHARRIER", "-c", "CVM_ctTCP", "-i", endpoint,
                   "TEST_UINT16", std::to_string(kWritten)},
                  "CVM_eWriteName"},
         }) {
        SCOPED_TRACE(c.command[0]);
        std::vector<std::string> argv{MANY_FILES_PATH, "run"};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        const auto start = std::chrono::steady_clock::now();
        const auto run = RunTool(argv);
        if (run.status == kSkipped) {
            GTEST_SKIP() << run.err;
        }
        ExpectFailure(run, Fault{"", "", {}, c.failingCall, "CVM_TOO_MANY_OPEN_FILES", 1033},
                      std::chrono::steady_clock::now() - start);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Word(), std::to_string(kBefore));
    }
}

// A device that trickles its reply, each byte within the timeout, cannot
// hold a run past twice the timeout, and the run prints no value.
TEST(SlowReply, IsCutOffAtTwiceTheTimeout)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer server({TEST_PYTHON, FAULT_SERVER, "--mode", "trickle:0.5"});
    const auto start = std::chrono::steady_clock::now();
    const auto run = RunTool(TcpCommand(false, server.Port(), "TEST_UINT16"), 1000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, support::ExpectedStatus(1018));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "error - CVM_eReadName(1, TEST_UINT16, &Value) returned: CVM_NETWORK_TIMEOUT (1018)\n");
    EXPECT_GE(elapsed, std::chrono::milliseconds(2000));
    EXPECT_LT(elapsed, std::chrono::milliseconds(4000) + support::StartAllowance());
}

// A program started with one of its standard streams closed: the descriptor
// must not become the device's socket, so nothing meant for the user goes
// to the device, and a value that cannot be shown still fails the run.
struct ClosedStream {
    const char* label;
    const char* redirect;  // as a shell gives it
    const char* mode;      // of the fault server
    bool write;            // TEST_UINT16 written with 1, else read
    bool quiet;
    int status;
    const char* out;
    const char* err;
};

std::ostream& operator<<(std::ostream& os, const ClosedStream& c)
{
    return os << c.label;
}

class ClosedStreams : public testing::TestWithParam<ClosedStream> {};

TEST_P(ClosedStreams, NeverReachTheDevice)
{
    const ClosedStream& c = GetParam();
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer server({TEST_PYTHON, FAULT_SERVER, "--mode", c.mode});
    std::vector<std::string> argv{"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                  c.write ? kWriteName : kReadName};
    if (c.quiet) {
        argv.push_back("-q");
    }
    const std::vector<std::string> open{"-d", "CVM_dtHARRIER",         "-c",         "CVM_ctTCP",
                                        "-i", Endpoint(server.Port()), "TEST_UINT16"};
    argv.insert(argv.end(), open.begin(), open.end());
    if (c.write) {
        argv.push_back("1");
    }
    const auto run = RunTool(argv, 3000);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // One request of 12 bytes (function 3 or 6), and nothing else.
    EXPECT_EQ(server.SendCommand("received"), "12");
}

const char* const kClosedOutput = "error: cannot write to standard output: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    Modbus, ClosedStreams,
    testing::Values(
        ClosedStream{"QuietReadOutputClosed", ">&-", "correct", false, true, 1, "", kClosedOutput},
        ClosedStream{"WriteOutputClosed", ">&-", "correct", true, false, 1, "", kClosedOutput},
        // A device failure, which no read is sent again for.
        ClosedStream{"FailedReadErrorClosed", "2>&-", "exception:4", false, true, 255, "", ""},
        ClosedStream{"ReadInputClosed", "<&-", "correct", false, true, 0, "4660\n", ""}),
    [](const testing::TestParamInfo<ClosedStream>& info) { return std::string(info.param.label); });

// Name look-ups would go to the machine's name server; in a network
// namespace of its own the program has none it can reach, so nothing leaves
// the machine.
// -- Gateways and the settings for them ---------------------------------------------

// A run with settings of its own, its state folder (the lines' records
// included) `state`.
support::ProcessResult RunWith(const std::vector<std::string>& argv,
                               std::map<std::string, std::string> settings,
                               const support::TempFolder& state)
{
    support::ProcessOptions options;
    options.environment = std::move(settings);
    options.environment["CVM_SIM_FAULTS"] = "";
    options.environment["CVM_SIM_STATE_DIR"] = state.Path();
    options.environment.emplace("CVM_TCP_TIMEOUT_MS", "3000");
    options.timeout = std::chrono::seconds(30);
    auto result = support::RunProgramUnderTest(argv, options);
    EXPECT_FALSE(result.timedOut) << argv[0];
    return result;
}

// The milliseconds the server saw from each reply it sent to the next request.
std::vector<double> Gaps(ChildServer& server)
{
    std::istringstream line(server.SendCommand("gaps"));
    std::vector<double> gaps;
    for (double gap = 0; line >> gap;) {
        gaps.push_back(gap);
    }
    return gaps;
}

TEST(Gateway, ThatDropsARequestSentAtOnceIsGivenAPauseAfterConnecting)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer gateway({TEST_PYTHON, FAULT_SERVER, "--mode", "deaf:0.2"});
    const support::TempFolder state("cvm-gateway");
    const std::vector<std::string> read{kReadName,    "-q",        "-d", "CVM_dtHARRIER",
                                        "-c",         "CVM_ctTCP", "-i", Endpoint(gateway.Port()),
                                        "TEST_UINT16"};
    const auto atOnce = RunWith(read, {{"CVM_TCP_TIMEOUT_MS", "150"}}, state);
    EXPECT_EQ(atOnce.status, support::ExpectedStatus(1018));
    EXPECT_EQ(atOnce.out, "");
    const auto paused = RunWith(
        read, {{"CVM_TCP_TIMEOUT_MS", "150"}, {"CVM_MODBUS_CONNECT_PAUSE_MS", "300"}}, state);
    EXPECT_EQ(paused.status, 0) << paused.err;
    EXPECT_EQ(paused.out, "4660\n");
}

// Without -d the open reads PRODUCT_ID first: two requests a run.
TEST(Gateway, TheGapSetForAnEndpointHoldsWithinARunAndBetweenRuns)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer gateway({TEST_PYTHON, FAULT_SERVER, "--mode", "correct"});
    const support::TempFolder state("cvm-gateway");
    for (int run = 0; run < 2; ++run) {
        const auto read = RunWith(
            {kReadName, "-q", "-c", "CVM_ctTCP", "-i", Endpoint(gateway.Port()), "TEST_UINT16"},
            {{"CVM_MODBUS_GAP_MS", "100"}}, state);
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "4660\n");
    }
    const auto gaps = Gaps(gateway);
    ASSERT_EQ(gaps.size(), 3u) << "within the first run, between the runs, within the second";
    for (const double gap : gaps) {
        EXPECT_GE(gap, 100);
    }
}

TEST(HostNotFound, UnknownNameGivesItsCode)
{
    if (RunTool({"unshare", "-n", "true"}).status != 0) {
        GTEST_SKIP() << "cannot make a network namespace here";
    }
    const Fault f{"", "", {}, "CVM_OpenS", "CVM_HOST_NOT_FOUND", 1017};
    const auto start = std::chrono::steady_clock::now();
    const auto run = RunTool(
        {"unshare", "-n", kReadName, "-c", "CVM_ctTCP", "-i", "no-such-device.invalid", "SETPOINT"},
        300);
    ExpectFailure(run, f, std::chrono::steady_clock::now() - start);
}

}  // namespace
