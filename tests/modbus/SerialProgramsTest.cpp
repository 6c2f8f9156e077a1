// The programs on a serial line (Modbus RTU) as a user runs them, on
// pseudo-terminal pairs the tests make: against pymodbus's RTU server,
// against corvane-sim-server --serial, side by side with mbpoll -m rtu, and
// with ports that cannot be used. No real port is opened.
#include "support/ChildServer.h"
#include "support/Peers.h"
#include "support/Process.h"
#include "support/ProgramsUnderTest.h"
#include "support/SerialPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using support::ChildServer;
using support::MissingProgram;
using support::MissingPython;

namespace {

// The built programs, or the Windows ones under wine (support/ProgramsUnderTest.h).
const std::string kReadName = support::ProgramUnderTest("CVM_E2E_READ_NAME", READ_NAME_PATH);
const std::string kWriteName = support::ProgramUnderTest("CVM_E2E_WRITE_NAME", WRITE_NAME_PATH);

support::ProcessResult RunTool(const std::vector<std::string>& argv, int timeoutMs = 2000,
                               const std::string& stateFolder = "")
{
    auto result = support::RunToolUnderTest(argv, timeoutMs, stateFolder);
    EXPECT_FALSE(result.timedOut) << argv[0];
    return result;
}

using support::MbpollValues;

// -- pymodbus's RTU server --------------------------------------------------------

// 8N1: a pseudo-terminal has no parity bit, and wine refuses to set one.
TEST(SerialPrograms, ReadAndWriteAPymodbusDeviceByUnit)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
    CVM_SKIP_IF_MISSING(support::MissingSocat());
    support::SerialPair pair;
    ChildServer server(
        {TEST_PYTHON, PYMODBUS_SERVER, "--serial", pair.A(), "--baud", "9600", "--unit", "7"});
    const support::PortUnderTest port(pair.B());
    const std::string line = port.Name() + ":9600:8N1/7";

    auto wrote = RunTool({kWriteName, "-i", line, "SETPOINT", "2.5"});
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(server.GetWords(1000, 2), (std::vector<std::uint16_t>{0x4020, 0x0000}));

    ASSERT_EQ(server.SetWords(55110, {513}), "ok");
    auto read =
        RunTool({kReadName, "-d", "CVM_dtOSPREY", "-c", "CVM_ctUSB", "-i", line, "TEST_UINT16"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "CVM_OpenS(CVM_dtOSPREY, CVM_ctUSB, " + line +
                            ", &handle)\n"
                            "Handle 1:\n"
                            "\tdeviceType: CVM_dtOSPREY\n"
                            "\tconnectionType: CVM_ctUSB\n"
                            "\tserialNumber: 0\n"
                            "\tpipe: 7\n"
                            "CVM_eReadName(1, TEST_UINT16, &Value)\n"
                            "513\n"
                            "CVM_Close(1)\n");

    // Unit 1, the default, is not this device: no reply, no value.
    auto other = RunTool(
        {kReadName, "-q", "-d", "CVM_dtOSPREY", "-i", port.Name() + ":9600:8N1", "TEST_UINT16"},
        300);
    EXPECT_EQ(other.status, support::ExpectedStatus(1018));
    EXPECT_EQ(other.out, "");
    EXPECT_EQ(other.err,
              "error - CVM_eReadName(1, TEST_UINT16, &Value) returned: "
              "CVM_NETWORK_TIMEOUT (1018)\n");
}

// -- corvane-sim-server --serial ------------------------------------------------------

class SimServerOnALine : public testing::Test {
protected:
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(support::MissingSocat());
        pair_ = std::make_unique<support::SerialPair>();
        server_ = std::make_unique<ChildServer>(
            std::vector<std::string>{SIM_SERVER_PATH, "--serial", pair_->A() + ":115200"});
    }
    support::ProcessResult Ours(const std::string& program, const std::vector<std::string>& args,
                                const std::string& unit = "/1")
    {
        std::vector<std::string> argv{program, "-q", "-i", pair_->B() + ":115200" + unit};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunTool(argv);
    }
    support::ProcessResult Mbpoll(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MBPOLL_PATH, "-m", "rtu", "-b", "115200", "-P", "even",
                                      "-a",        "1",  "-1",  "-0", "-B",     "-o", "2"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunTool(argv);
    }
    std::unique_ptr<support::SerialPair> pair_;
    std::unique_ptr<ChildServer> server_;
};

TEST_F(SimServerOnALine, SaysWhereItServes)
{
    EXPECT_EQ(server_->ReadyLine(),
              "corvane-sim-server: device 470020002 at 115200 8E1 on "
              "serial port " +
                  pair_->A());
}

TEST_F(SimServerOnALine, OurToolsReachTheDeviceAndShareItsState)
{
    auto wrote = Ours(kWriteName, {"SETPOINT", "--value=-2.75"}, "/9");
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    auto read = Ours(kReadName, {"SETPOINT"}, "/200");
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "-2.75\n") << "every unit is answered, as over TCP";
    // The device's own state, as a program on the server's machine sees it.
    auto local =
        RunTool({kReadName, "-q", "-i", "470020002", "SETPOINT"}, 2000, server_->StateFolder());
    EXPECT_EQ(local.out, "-2.75\n");
    auto listed = RunTool({kReadName, "-i", pair_->B() + ":115200/3", "PRODUCT_ID"});
    EXPECT_NE(listed.out.find("\tdeviceType: CVM_dtHARRIER\n\tconnectionType: CVM_ctUSB\n"
                              "\tserialNumber: 0\n\tpipe: 3\n"),
              std::string::npos)
        << listed.out;
}

TEST_F(SimServerOnALine, TheMapsRulesHoldOnTheLine)
{
    auto refused = Ours(kWriteName, {"SERIAL_NUMBER", "5"});
    EXPECT_EQ(refused.status, 255);
    EXPECT_NE(refused.err.find("CVM_REGISTER_READ_ONLY"), std::string::npos) << refused.err;
    auto clipped = Ours(kWriteName, {"DAC0", "7"});
    EXPECT_EQ(clipped.status, 201) << clipped.err;
    auto read = Ours(kReadName, {"DAC0"});
    EXPECT_EQ(read.out, "5\n");
}

TEST_F(SimServerOnALine, OurToolsAndMbpollReadWhatTheOtherWrote)
{
    CVM_SKIP_IF_MISSING(MissingProgram(MBPOLL_PATH, "mbpoll"));
    struct Agreement {
        const char* name;
        const char* mbpollType;
        const char* address;
        const char* ours;
        const char* theirs;
    };
    for (const Agreement& a : {Agreement{"SETPOINT", "4:float", "1000", "-2.75", "1234.5"},
                               Agreement{"TEST_INT32", "4:int", "55120", "-123456", "-654321"},
                               Agreement{"TEST_UINT16", "4", "55110", "65535", "513"}}) {
        SCOPED_TRACE(a.name);
        auto wrote = Ours(kWriteName, {a.name, "--value=" + std::string(a.ours)});
        ASSERT_EQ(wrote.status, 0) << wrote.err;
        auto polled = Mbpoll({"-t", a.mbpollType, "-r", a.address, pair_->B()});
        ASSERT_EQ(polled.status, 0) << polled.out << polled.err;
        EXPECT_EQ(MbpollValues(polled.out), std::vector<std::string>{a.ours});
        polled = Mbpoll({"-t", a.mbpollType, "-r", a.address, pair_->B(), "--", a.theirs});
        ASSERT_EQ(polled.status, 0) << polled.out << polled.err;
        auto read = Ours(kReadName, {a.name});
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, std::string(a.theirs) + "\n");
    }
}

TEST(SimServerOnALineWithAUnit, AnswersThatUnitAlone)
{
    CVM_SKIP_IF_MISSING(support::MissingSocat());
    support::SerialPair pair;
    ChildServer server(
        {SIM_SERVER_PATH, "--serial", pair.A() + ":19200:8O2/5", "--device", "470010001"});
    EXPECT_EQ(server.ReadyLine(),
              "corvane-sim-server: device 470010001 at 19200 8O2, unit 5 on "
              "serial port " +
                  pair.A());
    auto five = RunTool({kReadName, "-q", "-i", pair.B() + ":19200:8O2/5", "SERIAL_NUMBER"});
    EXPECT_EQ(five.status, 0) << five.err;
    EXPECT_EQ(five.out, "4.7001e+08\n") << "470010001, in six figures";
    auto six = RunTool(
        {kReadName, "-q", "-d", "CVM_dtOSPREY", "-i", pair.B() + ":19200:8O2/6", "SERIAL_NUMBER"},
        300);
    EXPECT_EQ(six.status, 255);
    EXPECT_NE(six.err.find("CVM_NETWORK_TIMEOUT (1018)"), std::string::npos) << six.err;
}

// Raw frames on the line, as another master sends them.
class RawLine {
public:
    explicit RawLine(const std::string& port) : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY))
    {
        termios tios{};
        ::tcgetattr(fd_.Get(), &tios);
        ::cfmakeraw(&tios);
        ::tcsetattr(fd_.Get(), TCSANOW, &tios);
    }
    void Send(std::vector<std::uint8_t> frame, bool goodCrc = true)
    {
        std::uint16_t crc = 0xFFFF;
        for (const std::uint8_t byte : frame) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                                     : static_cast<std::uint16_t>(crc >> 1);
            }
        }
        frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<std::uint8_t>((crc >> 8) ^ (goodCrc ? 0 : 0xFF)));
        ASSERT_EQ(::write(fd_.Get(), frame.data(), frame.size()),
                  static_cast<ssize_t>(frame.size()));
    }
    // What arrives within `ms`, the CRC left off; empty if nothing does.
    std::vector<std::uint8_t> Reply(int ms = 300)
    {
        std::vector<std::uint8_t> got;
        pollfd p{fd_.Get(), POLLIN, 0};
        while (::poll(&p, 1, got.empty() ? ms : 30) > 0) {
            std::uint8_t chunk[256];
            const ssize_t n = ::read(fd_.Get(), chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            got.insert(got.end(), chunk, chunk + n);
        }
        if (got.size() >= 2) {
            got.resize(got.size() - 2);
        }
        return got;
    }

private:
    support::Fd fd_;
};

TEST_F(SimServerOnALine, AnswersFramesAsADeviceOnALine)
{
    using Bytes = std::vector<std::uint8_t>;
    RawLine line(pair_->B());
    // TEST_UINT16 (55110 = 0xD746) of unit 9.
    line.Send({0x09, 0x03, 0xD7, 0x46, 0x00, 0x01});
    EXPECT_EQ(line.Reply(), (Bytes{0x09, 0x03, 0x02, 0x12, 0x34}));
    // A damaged frame is dropped unanswered; the next one is served.
    line.Send({0x09, 0x03, 0xD7, 0x46, 0x00, 0x01}, false);
    EXPECT_EQ(line.Reply(), Bytes{});
    line.Send({0x09, 0x06, 0xD7, 0x46, 0x00, 0x07});
    EXPECT_EQ(line.Reply(), (Bytes{0x09, 0x06, 0xD7, 0x46, 0x00, 0x07}));
    // A broadcast is carried out, and no device answers it.
    line.Send({0x00, 0x06, 0xD7, 0x46, 0x00, 0x2A});
    EXPECT_EQ(line.Reply(), Bytes{});
    line.Send({0x01, 0x03, 0xD7, 0x46, 0x00, 0x01});
    EXPECT_EQ(line.Reply(), (Bytes{0x01, 0x03, 0x02, 0x00, 0x2A}));
    // A function the server lacks, of no known length, ends at the silence.
    line.Send({0x01, 0x2B, 0x0E, 0x01, 0x00});
    EXPECT_EQ(line.Reply(), (Bytes{0x01, 0xAB, 0x01}));
    // Reserved units are no device's.
    line.Send({0xF8, 0x03, 0xD7, 0x46, 0x00, 0x01});
    EXPECT_EQ(line.Reply(), Bytes{});
}

struct RefusedLine {
    const char* label;
    std::vector<std::string> args;
    const char* error;  // the whole line
};

std::ostream& operator<<(std::ostream& os, const RefusedLine& c)
{
    return os << c.label;
}

class SimServerRefusesALine : public testing::TestWithParam<RefusedLine> {};

TEST_P(SimServerRefusesALine, WithOneLineAndStatus1)
{
    std::vector<std::string> argv{SIM_SERVER_PATH};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const auto run = RunTool(argv);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("corvane-sim-server: error: ") + GetParam().error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SimServerRefusesALine,
    testing::Values(
        RefusedLine{"BadBaud",
                    {"--serial", "/dev/cvm-test-none:9601"},
                    "--serial: '/dev/cvm-test-none:9601' is not PORT[:BAUD[:FORMAT]][/UNIT] (a "
                    "standard baud rate; FORMAT as 8E1; UNIT 1 to 247)"},
        RefusedLine{"BadUnit",
                    {"--serial", "COM3/248"},
                    "--serial: 'COM3/248' is not PORT[:BAUD[:FORMAT]][/UNIT] (a standard baud "
                    "rate; FORMAT as 8E1; UNIT 1 to 247)"},
        RefusedLine{"NoSuchPort",
                    {"--serial", "/dev/cvm-test-none"},
                    "cannot open serial port /dev/cvm-test-none: CVM_SERIAL_PORT_NOT_FOUND (1037)"},
        RefusedLine{"NotAPort",
                    {"--serial", "/dev/null"},
                    "cannot open serial port /dev/null: CVM_NOT_A_SERIAL_PORT (1038)"},
        RefusedLine{"DeviceTwice",
                    {"--serial", "470010001", "--device", "470010001"},
                    "--device: the device is named by --serial already"},
        RefusedLine{"NoSuchDevice",
                    {"--serial", "/dev/null", "--device", "470020003"},
                    "--device: '470020003' is not the serial number of a simulated device "
                    "(470010001, 470020002, 470030003, 470040004)"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SimServerOnALineWithAUnit, APortAnotherProgramHoldsIsAnErrorAtOnce)
{
    CVM_SKIP_IF_MISSING(support::MissingSocat());
    support::SerialPair pair;
    support::Fd holder(::open(pair.A().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto run = RunTool({SIM_SERVER_PATH, "--serial", pair.A()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvane-sim-server: error: cannot open serial port " + pair.A() +
                           ": CVM_SERIAL_PORT_BUSY (1040)\n");
}

// -- A port by the name its system gives it ---------------------------------------
//
// The Linux programs open the pseudo-terminal's path, the Windows ones under
// wine a COM port linked to it (support::PortUnderTest). At 8N1: a
// pseudo-terminal keeps no parity bit (EvenParityOnAPseudoTerminal).

class SimServerOnAPort : public testing::Test {
protected:
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(support::MissingSocat());
        pair_ = std::make_unique<support::SerialPair>();
        server_ = std::make_unique<ChildServer>(
            std::vector<std::string>{SIM_SERVER_PATH, "--serial", pair_->A() + ":19200:8N1"});
        port_ = std::make_unique<support::PortUnderTest>(pair_->B());
    }
    std::string Line(const std::string& unit = "/1") const
    {
        return port_->Name() + ":19200:8N1" + unit;
    }
    std::unique_ptr<support::SerialPair> pair_;
    std::unique_ptr<ChildServer> server_;
    std::unique_ptr<support::PortUnderTest> port_;
};

TEST_F(SimServerOnAPort, ReadsAndWritesByName)
{
    const auto wrote = RunTool({kWriteName, "-q", "-i", Line(), "SETPOINT", "--value=-2.75"});
    EXPECT_EQ(wrote.status, 0) << wrote.err;
    EXPECT_EQ(wrote.out, "");
    const auto read = RunTool({kReadName, "-c", "CVM_ctUSB", "-i", Line("/7"), "SETPOINT"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "CVM_OpenS(CVM_dtANY, CVM_ctUSB, " + Line("/7") +
                            ", &handle)\n"
                            "Handle 1:\n"
                            "\tdeviceType: CVM_dtHARRIER\n"
                            "\tconnectionType: CVM_ctUSB\n"
                            "\tserialNumber: 0\n"
                            "\tpipe: 7\n"
                            "CVM_eReadName(1, SETPOINT, &Value)\n"
                            "-2.75\n"
                            "CVM_Close(1)\n");
    // The map's rules hold on the line.
    const std::vector<std::string> readOnly{kWriteName, "-q", "-i", Line(), "SERIAL_NUMBER", "5"};
    const auto refused = RunTool(readOnly);
    EXPECT_EQ(refused.status, support::ExpectedStatus(1006));
    EXPECT_EQ(refused.err,
              "error - CVM_eWriteName(1, SERIAL_NUMBER, 5) returned: "
              "CVM_REGISTER_READ_ONLY (1006)\n");
    if (support::UnderWine()) {
        EXPECT_EQ(support::WindowsErrorLevel(readOnly, support::ToolOptions(2000)), 1006);
    }
    const auto clipped = RunTool({kWriteName, "-q", "-i", Line(), "DAC0", "7"});
    EXPECT_EQ(clipped.status, 201) << clipped.err;
    EXPECT_EQ(RunTool({kReadName, "-q", "-i", Line(), "DAC0"}).out, "5\n");
}

// A pseudo-terminal keeps no parity bit. Linux sets the rest of the line and
// lets the parity pass; wine refuses the setting, as the programs then say.
// A real serial port takes it, under wine as on Windows.
TEST(SerialPrograms, EvenParityOnAPseudoTerminal)
{
    CVM_SKIP_IF_MISSING(support::MissingSocat());
    support::SerialPair pair;
    ChildServer server({SIM_SERVER_PATH, "--serial", pair.A() + ":19200:8E1"});
    const support::PortUnderTest port(pair.B());
    const std::string line = port.Name() + ":19200:8E1/1";
    const std::vector<std::string> argv{kReadName, "-q", "-c", "CVM_ctUSB", "-i", line, "SETPOINT"};
    const auto run = RunTool(argv);
    if (!support::UnderWine()) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "0\n");
        return;
    }
    EXPECT_EQ(run.status, support::ExpectedStatus(1041));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error - CVM_OpenS(CVM_dtANY, CVM_ctUSB, " + line +
                           ", &handle) returned: CVM_SERIAL_SETTINGS_REFUSED (1041)\n");
    EXPECT_EQ(support::WindowsErrorLevel(argv, support::ToolOptions(2000)), 1041);
}

// While another program has the port, one more waits for it as long as its
// timeout, then says the port is busy. Windows opens a COM port for one
// program at a time; wine lets every program open it.
TEST(SerialPrograms, APortAnotherProgramHasIsBusy)
{
    if (support::UnderWine()) {
        GTEST_SKIP() << "wine shares a COM port among the programs that open it";
    }
    CVM_SKIP_IF_MISSING(support::MissingSocat());
    support::SerialPair pair;
    RawLine silentDevice(pair.A());
    const support::PortUnderTest port(pair.B());
    const std::string line = port.Name() + ":19200:8N1";
    const std::vector<std::string> argv{kReadName, "-q", "-i", line, "SETPOINT"};

    support::ChildOptions holding;
    holding.environment = support::ToolOptions(6000).environment;
    holding.err = support::ChildErr::Pipe;
    support::Child holder(support::Wrapped(argv), holding);
    // Its first request on the line: it has the port, and waits for a reply.
    ASSERT_FALSE(silentDevice.Reply(15000).empty());

    const auto start = std::chrono::steady_clock::now();
    const auto busy = RunTool(argv, 300);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(busy.status, support::ExpectedStatus(1040));
    EXPECT_EQ(busy.out, "");
    EXPECT_EQ(busy.err, "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, " + line +
                            ", &handle) returned: CVM_SERIAL_PORT_BUSY (1040)\n");
    const auto held = holder.WaitFor(std::chrono::seconds(30));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(*held, support::ExpectedStatus(1018)) << "nobody answers the holder";
}

// -- Ports that cannot be used --------------------------------------------------------

TEST(SerialPrograms, ABadPortFailsAtOnceWithItsReason)
{
    support::TempFolder temp("cvm-serial-programs");
    const std::string file = temp.Path() + "/plain";
    std::ofstream(file) << "x\n";
    struct Case {
        std::string port;
        std::string error;
    };
    for (const Case& c : {Case{temp.Path() + "/missing", "CVM_SERIAL_PORT_NOT_FOUND (1037)"},
                          Case{file + ":9600", "CVM_NOT_A_SERIAL_PORT (1038)"},
                          Case{temp.Path(), "CVM_NOT_A_SERIAL_PORT (1038)"},
                          Case{"/dev/ttyUSB0:9601", "CVM_INVALID_IDENTIFIER (1002)"}}) {
        SCOPED_TRACE(c.port);
        const auto start = std::chrono::steady_clock::now();
        const auto run = RunTool({kWriteName, "-q", "-i", c.port, "SETPOINT", "1"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, " + c.port +
                               ", &handle) returned: " + c.error + "\n");
    }
}

// A Windows port name is read on every system: the Windows programs find no
// such port as the Linux ones do (wine maps only the COM ports it has links
// for), at once.
TEST(SerialPrograms, AWindowsPortNobodyHasIsNotFound)
{
    for (const std::string port : {"COM99", "\\\\.\\COM99:9600:8N1/3"}) {
        SCOPED_TRACE(port);
        const auto start = std::chrono::steady_clock::now();
        const auto run = RunTool({kReadName, "-q", "-i", port, "SETPOINT"});
        EXPECT_LT(std::chrono::steady_clock::now() - start,
                  std::chrono::seconds(2) + support::StartAllowance());
        EXPECT_EQ(run.status, support::ExpectedStatus(1037));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, " + port +
                               ", &handle) returned: CVM_SERIAL_PORT_NOT_FOUND (1037)\n");
    }
}

}  // namespace
