// The programs on a serial line (Modbus RTU) as a user runs them, on
// pseudo-terminal pairs the tests make: against pymodbus's RTU server,
// against corvane-sim-server --serial, side by side with mbpoll -m rtu, and
// with ports that cannot be used. No real port is opened.
#include "support/ChildServer.h"
#include "support/Files.h"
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
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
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
    // The frame with its CRC, or with a damaged one.
    static std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> frame, bool goodCrc = true)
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
        return frame;
    }
    void Send(const std::vector<std::uint8_t>& frame, bool goodCrc = true)
    {
        SendBytes(WithCrc(frame, goodCrc));
    }
    void SendBytes(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(::write(fd_.Get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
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

// A frame is what comes before the line's silence, whatever its fields say:
// its CRC covers all of it, and fields at odds with each other are then
// refused as over TCP (illegal data value).
TEST_F(SimServerOnALine, AnswersAFrameLongerThanItsByteCountWithItsException)
{
    using Bytes = std::vector<std::uint8_t>;
    RawLine line(pair_->B());
    // Quantity 0 and byte count 0, then six bytes of data anyway.
    line.Send({0x11, 0x10, 0x01, 0x60, 0x00, 0x00, 0x00, 0x02, 0x2B, 0x00, 0x01, 0x00, 0x64});
    EXPECT_EQ(line.Reply(), (Bytes{0x11, 0x90, 0x03}));
    line.Send({0x11, 0x0F, 0x01, 0x60, 0x00, 0x00, 0x00, 0x02, 0x2B, 0x00, 0x01, 0x00, 0x64});
    EXPECT_EQ(line.Reply(), (Bytes{0x11, 0x8F, 0x03}));
    // A whole frame with a byte more after its CRC is no frame.
    auto trailed = RawLine::WithCrc({0x11, 0x03, 0xD7, 0x46, 0x00, 0x01});
    trailed.push_back(0x55);
    line.SendBytes(trailed);
    EXPECT_EQ(line.Reply(), Bytes{});
    line.Send({0x11, 0x03, 0xD7, 0x46, 0x00, 0x01});
    EXPECT_EQ(line.Reply(), (Bytes{0x11, 0x03, 0x02, 0x12, 0x34}));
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

// -- The line's timing, kept between runs ----------------------------------------------

// The path in the device's ready line, "serial port PATH".
std::string PortOf(const ChildServer& device)
{
    const std::string& line = device.ReadyLine();
    return line.substr(line.rfind("port ") + 5);
}

// The milliseconds the device saw from each of its replies to the next request.
std::vector<double> Gaps(ChildServer& device)
{
    std::istringstream line(device.SendCommand("gaps"));
    std::vector<double> gaps;
    for (double gap = 0; line >> gap;) {
        gaps.push_back(gap);
    }
    return gaps;
}

support::ProcessResult RunWith(const std::vector<std::string>& argv,
                               std::map<std::string, std::string> settings)
{
    support::ProcessOptions options;
    options.environment = std::move(settings);
    options.environment["CVM_SIM_FAULTS"] = "";
    options.environment.emplace("CVM_TCP_TIMEOUT_MS", "2000");
    options.timeout = std::chrono::seconds(30);
    auto result = support::RunProgramUnderTest(argv, options);
    EXPECT_FALSE(result.timedOut) << argv[0];
    return result;
}

struct GapCase {
    const char* label;
    const char* rate;  // the line's, as the identifier gives it
    std::map<std::string, std::string> settings;
    double leastGapMs;
};

std::ostream& operator<<(std::ostream& os, const GapCase& c)
{
    return os << c.label;
}

class LineGap : public testing::TestWithParam<GapCase> {
protected:
    void SetUp() override { CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON)); }
};

// Two runs back to back, each reading PRODUCT_ID at the open and then the
// register: the device, which notes when each request arrives, sees the gap
// after every reply, within a run and from one run to the next.
TEST_P(LineGap, FollowsEveryReplyWithinARunAndBetweenRuns)
{
    ChildServer device({TEST_PYTHON, RTU_FAULT_DEVICE});
    const std::string line = PortOf(device) + ":" + GetParam().rate;
    for (int run = 0; run < 2; ++run) {
        const auto read =
            RunWith({kReadName, "-q", "-i", line, "TEST_UINT16"}, GetParam().settings);
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.out, "4660\n");
    }
    const auto gaps = Gaps(device);
    ASSERT_EQ(gaps.size(), 3u) << "within the first run, between the runs, within the second";
    for (const double gap : gaps) {
        EXPECT_GE(gap, GetParam().leastGapMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineGap,
    testing::Values(
        // 3.5 characters of 10 bits at 1200 baud: 29.17 ms.
        GapCase{"SilenceAt1200Baud", "1200:8N1", {}, 29.16},
        GapCase{"SilenceAt1200Baud8E1", "1200:8E1", {}, 32.08},
        GapCase{"LongerGapSet", "115200:8N1", {{"CVM_MODBUS_GAP_MS", "120"}}, 120},
        // Never less than the line's silence.
        GapCase{"ShorterGapSet", "1200:8N1", {{"CVM_MODBUS_GAP_MS", "5"}}, 29.16}),
    [](const auto& info) { return std::string(info.param.label); });

// The device answers every request 1.2 times the first run's timeout late,
// each reply holding the number of the request it answers. The first run
// gives up on its request; the next, started at once, must not take the
// late answer for its own, which comes while it waits for its reply.
TEST(LateAnswer, IsNeverTakenByTheNextRun)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer device({TEST_PYTHON, RTU_FAULT_DEVICE, "--mode", "late:1.2"});
    const std::vector<std::string> read{
        kReadName, "-q", "-d", "CVM_dtOSPREY", "-i", PortOf(device) + ":19200:8N1", "TEST_UINT16"};
    const auto first = RunWith(read, {{"CVM_TCP_TIMEOUT_MS", "1000"}});
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.status, support::ExpectedStatus(1018));
    const auto next = RunWith(read, {{"CVM_TCP_TIMEOUT_MS", "2000"}});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "2\n") << "the answer to its own request, not the first run's";
}

// What one run leaves of a line for the next is a small file in the state
// folder (lines/). One that cannot be trusted is never waited on for long,
// never followed out of the folder, and never fails a run.
struct RecordCase {
    const char* label;
    // What is done to the record one run left, `file` naming it, before the
    // next run; `elsewhere` is a folder outside the state folder.
    void (*spoil)(const std::filesystem::path& file, long long nowNs,
                  const std::filesystem::path& elsewhere);
    long long leastMs;  // the next run takes at least that long
};

std::ostream& operator<<(std::ostream& os, const RecordCase& c)
{
    return os << c.label;
}

long long SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr long long kSecondNs = 1000000000LL;
// Not so long ago that a record would be refused for it.
constexpr long long kNineMinutesNs = 540 * kSecondNs;

std::string RecordText(long long endNs, long long dropUntilNs)
{
    return "corvane-line 1 " + std::to_string(endNs) + " " + std::to_string(dropUntilNs) + "\n";
}

std::map<std::string, std::string> ContentsOf(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& name : support::NamesIn(folder)) {
        contents[name] = support::ContentOf(folder / name);
    }
    return contents;
}

class LineRecord : public testing::TestWithParam<RecordCase> {
protected:
    void SetUp() override { CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON)); }
    support::TempFolder state_{"cvm-line-record"};
    support::TempFolder elsewhere_{"cvm-line-record-elsewhere"};
};

TEST_P(LineRecord, ThatCannotBeTrustedIsNeverWaitedOnForLong)
{
    ChildServer device({TEST_PYTHON, RTU_FAULT_DEVICE});
    const std::vector<std::string> read{
        kReadName, "-q", "-d", "CVM_dtOSPREY", "-i", PortOf(device) + ":19200:8N1", "TEST_UINT16"};
    const std::map<std::string, std::string> settings{{"CVM_SIM_STATE_DIR", state_.Path()}};
    ASSERT_EQ(RunWith(read, settings).out, "4660\n");
    const std::filesystem::path lines = std::filesystem::path(state_.Path()) / "lines";
    const auto names = support::NamesIn(lines);
    ASSERT_EQ(names.size(), 1u) << "one record, the line's";
    GetParam().spoil(lines / names.front(), SteadyNs(), elsewhere_.Path());
    const auto before = ContentsOf(elsewhere_.Path());
    const auto start = std::chrono::steady_clock::now();
    const auto next = RunWith(read, settings);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "4660\n");
    EXPECT_GE(ms, GetParam().leastMs);
    EXPECT_LT(ms, 10000) << "no wait on what the record says";
    EXPECT_EQ(ContentsOf(elsewhere_.Path()), before) << "nothing written through a link";
}

using Path = std::filesystem::path;

INSTANTIATE_TEST_SUITE_P(
    Records, LineRecord,
    testing::Values(
        // A late answer another run gave up on, 1.5 s still to come: waited for.
        RecordCase{"KeptTo",
                   [](const Path& file, long long now, const Path&) {
                       support::WriteFile(file,
                                          RecordText(now - kSecondNs, now + 3 * kSecondNs / 2));
                   },
                   1400},
        RecordCase{"Garbage",
                   [](const Path& file, long long, const Path&) {
                       support::WriteFile(file, "\x7f\x45\x4c\x46 not ours\n");
                   },
                   0},
        RecordCase{"Empty",
                   [](const Path& file, long long, const Path&) { support::WriteFile(file, ""); },
                   0},
        // From before a restart, as the clock has begun again since.
        RecordCase{"FromAnotherBoot",
                   [](const Path& file, long long now, const Path&) {
                       support::WriteFile(file, RecordText(now + 3600 * kSecondNs, 0));
                   },
                   0},
        RecordCase{"LateAnswerForAnHour",
                   [](const Path& file, long long now, const Path&) {
                       support::WriteFile(file,
                                          RecordText(now - kSecondNs, now + 3600 * kSecondNs));
                   },
                   0},
        RecordCase{"AFolderAtItsName",
                   [](const Path& file, long long, const Path&) {
                       std::filesystem::remove(file);
                       std::filesystem::create_directory(file);
                   },
                   0},
        // Followed, either would hold the run for nine minutes.
        RecordCase{"ALinkAtItsName",
                   [](const Path& file, long long now, const Path& elsewhere) {
                       support::WriteFile(elsewhere / "planted",
                                          RecordText(now - kSecondNs, now + kNineMinutesNs));
                       std::filesystem::remove(file);
                       std::filesystem::create_symlink(elsewhere / "planted", file);
                   },
                   0},
        RecordCase{"ItsFolderALink",
                   [](const Path& file, long long now, const Path& elsewhere) {
                       support::WriteFile(elsewhere / file.filename(),
                                          RecordText(now - kSecondNs, now + kNineMinutesNs));
                       const Path lines = file.parent_path();
                       std::filesystem::rename(lines, lines.parent_path() / "lines-moved");
                       std::filesystem::create_directory_symlink(elsewhere, lines);
                   },
                   0}),
    [](const auto& info) { return std::string(info.param.label); });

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
