// The library's C interface to devices on a serial line (Modbus RTU), on
// pseudo-terminals the tests make: pymodbus's RTU server at the other end
// of a pair, a device that misbehaves on purpose, and ports that cannot be
// used. No real port is opened.
#include "support/ChildServer.h"
#include "support/Peers.h"
#include "support/SerialPair.h"
#include "support/TempFolder.h"

#include "CorvaneM.h"
#include "corvane_sim/ErrorCodes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvane_sim;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using support::ChildServer;
using support::MissingPython;

namespace {

// The path in a serial peer's ready line, "... port PATH".
std::string PortOf(const ChildServer& server)
{
    const std::string& line = server.ReadyLine();
    return line.substr(line.rfind("port ") + 5);
}

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

void SetTimeout(int ms)
{
    ASSERT_EQ(CVM_WriteLibraryConfigS("CVM_TCP_TIMEOUT_MS", ms), CVM_NOERROR);
}

// -- pymodbus's RTU server on the far end of a pair -----------------------------

class PymodbusLine : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
        CVM_SKIP_IF_MISSING(support::MissingSocat());
        pair_ = std::make_unique<support::SerialPair>();
        // Unit 3 only: a request to any other goes unanswered.
        server_ = std::make_unique<ChildServer>(std::vector<std::string>{
            TEST_PYTHON, PYMODBUS_SERVER, "--serial", pair_->A(), "--unit", "3"});
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        pair_.reset();
    }
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
        CVM_SKIP_IF_MISSING(support::MissingSocat());
        SetTimeout(1000);
    }
    void TearDown() override
    {
        CVM_CloseAll();
        SetTimeout(3000);
    }

    // The far end takes no parity: a pseudo-terminal has none.
    static std::string Line(const std::string& unit = "/3")
    {
        return pair_->B() + ":19200:8N1" + unit;
    }

    static std::unique_ptr<support::SerialPair> pair_;
    static std::unique_ptr<ChildServer> server_;
};

std::unique_ptr<support::SerialPair> PymodbusLine::pair_;
std::unique_ptr<ChildServer> PymodbusLine::server_;

TEST_F(PymodbusLine, ReadsAndWritesByNameOnTheDevicesTables)
{
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", Line().c_str(), &handle), CVM_NOERROR);
    ASSERT_EQ(server_->SetWords(1000, {0x4020, 0x0000}), "ok");
    double value = 0;
    EXPECT_EQ(CVM_eReadName(handle, "SETPOINT", &value), CVM_NOERROR);
    EXPECT_EQ(value, 2.5);

    EXPECT_EQ(CVM_eWriteName(handle, "TEST_INT32", -5), CVM_NOERROR);
    EXPECT_EQ(server_->GetWords(55120, 2), (std::vector<std::uint16_t>{0xFFFF, 0xFFFB}));
    EXPECT_EQ(CVM_eWriteName(handle, "TEST_UINT16", 4660), CVM_NOERROR);
    EXPECT_EQ(server_->GetWords(55110, 1), (std::vector<std::uint16_t>{0x1234}));
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
    EXPECT_EQ(value, 4660);
}

TEST_F(PymodbusLine, TheListingSaysUsbAndTheUnit)
{
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctANY", Line().c_str(), &handle), CVM_NOERROR);
    int deviceType = -1, connectionType = -1, serial = -1, ip = -1, port = -1, maxBytes = -1;
    ASSERT_EQ(
        CVM_GetHandleInfo(handle, &deviceType, &connectionType, &serial, &ip, &port, &maxBytes),
        CVM_NOERROR);
    EXPECT_EQ(deviceType, CVM_dtHARRIER);
    EXPECT_EQ(connectionType, CVM_ctUSB);
    EXPECT_EQ(serial, 0);
    EXPECT_EQ(ip, 0);
    EXPECT_EQ(port, 3) << "the unit id";
    EXPECT_EQ(maxBytes, 256);
}

TEST_F(PymodbusLine, AnotherUnitIsAnsweredByNoneAndTimesOut)
{
    SetTimeout(300);
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", Line("/4").c_str(), &handle), CVM_NOERROR);
    double value = -1;
    const auto start = Clock::now();
    EXPECT_EQ(CVM_eReadName(handle, "SETPOINT", &value), CVM_NETWORK_TIMEOUT);
    EXPECT_EQ(value, -1) << "no value";
    EXPECT_GE(MsSince(start), 290);
    EXPECT_LT(MsSince(start), 1500);
    // The default unit is 1, which this device is not either.
    int other = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", Line("").c_str(), &other),
              CVM_SERIAL_PORT_BUSY)
        << "the first handle still holds the port";
    ASSERT_EQ(CVM_Close(handle), CVM_NOERROR);
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", Line("").c_str(), &other), CVM_NOERROR);
    EXPECT_EQ(CVM_eReadName(other, "SETPOINT", &value), CVM_NETWORK_TIMEOUT);
}

// -- A device that misbehaves --------------------------------------------------------

struct FaultCase {
    const char* mode;
    int code;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c)
{
    return os << c.mode;
}

class FaultyDevice : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
        SetTimeout(300);
    }
    void TearDown() override
    {
        CVM_CloseAll();
        SetTimeout(3000);
    }
    static std::unique_ptr<ChildServer> Start(const std::string& mode)
    {
        return std::make_unique<ChildServer>(
            std::vector<std::string>{TEST_PYTHON, RTU_FAULT_DEVICE, "--mode", mode});
    }
};

TEST_P(FaultyDevice, FailsTheCallWithoutAValueWithinTheTimeout)
{
    const auto device = Start(GetParam().mode);
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", PortOf(*device).c_str(), &handle),
              CVM_NOERROR);
    double value = -1;
    const auto start = Clock::now();
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), GetParam().code);
    EXPECT_EQ(value, -1);
    EXPECT_LT(MsSince(start), 1000) << "one timeout, and a little";
}

// A trickled reply (7 bytes) takes twice the 300 ms timeout: well clear of
// its edge on a loaded machine.
INSTANTIATE_TEST_SUITE_P(Modes, FaultyDevice,
                         testing::Values(FaultCase{"silent", CVM_NETWORK_TIMEOUT},
                                         FaultCase{"bad-crc", CVM_REPLY_CRC_ERROR},
                                         FaultCase{"unit:2", CVM_MALFORMED_REPLY},
                                         FaultCase{"exception:1", CVM_MODBUS_ILLEGAL_FUNCTION},
                                         FaultCase{"exception:2", CVM_MODBUS_ILLEGAL_DATA_ADDRESS},
                                         FaultCase{"exception:6", CVM_MODBUS_DEVICE_BUSY},
                                         FaultCase{"trickle:0.1", CVM_NETWORK_TIMEOUT},
                                         FaultCase{"late:0.6", CVM_NETWORK_TIMEOUT}),
                         [](const auto& info) {
                             std::string name = info.param.mode;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST_F(FaultyDevice, ACorrectDeviceGivesItsValue)
{
    const auto device = Start("correct");
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctANY", PortOf(*device).c_str(), &handle),
              CVM_NOERROR);
    double value = 0;
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
    EXPECT_EQ(value, 0x1234);
}

TEST_F(FaultyDevice, ALateReplyIsNotTakenForTheNextOne)
{
    const auto device = Start("late:0.4");
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", PortOf(*device).c_str(), &handle),
              CVM_NOERROR);
    double value = -1;
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NETWORK_TIMEOUT);
    std::this_thread::sleep_for(milliseconds(600));  // its reply, 1, now waits on the line
    SetTimeout(2000);
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
    EXPECT_EQ(value, 2) << "the answer to the second request";
}

TEST_F(FaultyDevice, ALockedPortIsWaitedForWithinTheTimeout)
{
    const auto device = Start("correct");
    const std::string port = PortOf(*device);
    support::Fd holder(::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX), 0);

    int handle = -1;
    auto start = Clock::now();
    EXPECT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", port.c_str(), &handle), CVM_SERIAL_PORT_BUSY);
    EXPECT_GE(MsSince(start), 290);
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(handle, -1);

    // Let go while the open waits: it takes the port.
    SetTimeout(3000);
    std::thread release([&] {
        std::this_thread::sleep_for(milliseconds(300));
        holder.Reset();
    });
    start = Clock::now();
    EXPECT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", port.c_str(), &handle), CVM_NOERROR);
    release.join();
    EXPECT_LT(MsSince(start), 2000);
    double value = 0;
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
}

TEST_F(FaultyDevice, RS485ModeOnAPortWithoutOneIsRefused)
{
    // A pseudo-terminal has no RS-485 mode: the setting reaches the driver.
    const auto device = Start("correct");
    const std::string port = PortOf(*device);
    support::ProcessOptions options;
    options.environment["CVM_SERIAL_RS485"] = "1";
    const auto run =
        support::RunProcess({READ_NAME_PATH, "-q", "-i", port, "TEST_UINT16"}, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("CVM_SERIAL_SETTINGS_REFUSED (1041)"), std::string::npos) << run.err;
    options.environment["CVM_SERIAL_RS485"] = "0";
    const auto plain =
        support::RunProcess({READ_NAME_PATH, "-q", "-i", port, "TEST_UINT16"}, options);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "4660\n");
}

// -- A busy device, an echoing adapter ---------------------------------------------

// The requests the device has taken off the line.
int Requests(ChildServer& device)
{
    return std::stoi(device.SendCommand("requests"));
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

// With the defaults: three retries, 100 ms apart.
TEST_F(FaultyDevice, AReadTheDeviceIsBusyForIsSentAgain)
{
    SetTimeout(1000);
    for (const char* mode : {"busy:2", "busy:2:5"}) {
        SCOPED_TRACE(mode);
        const auto device = Start(mode);
        int handle = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", PortOf(*device).c_str(), &handle),
                  CVM_NOERROR);
        double value = -1;
        EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
        EXPECT_EQ(value, 0x1234);
        EXPECT_EQ(Requests(*device), 3);
        const auto gaps = Gaps(*device);
        EXPECT_EQ(gaps.size(), 2u);
        for (const double gap : gaps) {
            EXPECT_GE(gap, 100) << "the pause before each retry";
        }
        CVM_CloseAll();
    }
}

TEST_F(FaultyDevice, BusyRetriesAreBoundedInNumberAndByTheReadsDeadline)
{
    const auto device = Start("exception:6");
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", PortOf(*device).c_str(), &handle),
              CVM_NOERROR);
    SetTimeout(1000);
    double value = -1;
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_MODBUS_DEVICE_BUSY);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(Requests(*device), 4) << "the request and three retries";
    // At 300 ms, a retry goes only while a whole timeout for its reply still
    // fits in twice the timeout from the read's start.
    SetTimeout(300);
    const auto start = Clock::now();
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_MODBUS_DEVICE_BUSY);
    EXPECT_LT(MsSince(start), 1000);
    const int sent = Requests(*device) - 4;
    EXPECT_GE(sent, 2);
    EXPECT_LE(sent, 3);
}

TEST_F(FaultyDevice, AWriteTheDeviceIsBusyForIsNeverRepeated)
{
    for (const FaultCase c : {FaultCase{"busy:1", CVM_MODBUS_DEVICE_BUSY},
                              FaultCase{"busy:1:5", CVM_MODBUS_DEVICE_FAILURE}}) {
        SCOPED_TRACE(c.mode);
        const auto device = Start(c.mode);
        int handle = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtOSPREY", "CVM_ctUSB", PortOf(*device).c_str(), &handle),
                  CVM_NOERROR);
        EXPECT_EQ(CVM_eWriteName(handle, "TEST_UINT16", 5), c.code);
        EXPECT_EQ(Requests(*device), 1) << "its effect is unknown: sent once";
        CVM_CloseAll();
    }
}

support::ProcessResult ReadOn(const std::string& port,
                              const std::map<std::string, std::string>& settings)
{
    support::ProcessOptions options;
    options.environment = settings;
    return support::RunProcess(
        {READ_NAME_PATH, "-q", "-d", "CVM_dtOSPREY", "-i", port, "TEST_UINT16"}, options);
}

TEST_F(FaultyDevice, HowOftenAndAfterWhatPauseAreSettings)
{
    const auto device = Start("exception:6");
    const std::string port = PortOf(*device);
    const auto once = ReadOn(port, {{"CVM_TCP_TIMEOUT_MS", "1000"},
                                    {"CVM_MODBUS_BUSY_RETRIES", "1"},
                                    {"CVM_MODBUS_BUSY_WAIT_MS", "250"}});
    EXPECT_EQ(once.status, 255);
    EXPECT_NE(once.err.find("CVM_MODBUS_DEVICE_BUSY (1025)"), std::string::npos) << once.err;
    EXPECT_EQ(Requests(*device), 2);
    const auto gaps = Gaps(*device);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_GE(gaps[0], 250);
    const auto never = ReadOn(port, {{"CVM_MODBUS_BUSY_RETRIES", "0"}});
    EXPECT_EQ(never.status, 255);
    EXPECT_EQ(Requests(*device), 3) << "no retry at all";
}

// Some adapters need a moment after the port is opened, as some gateways do
// after a connect.
TEST_F(FaultyDevice, APauseAfterOpeningThePortIsASetting)
{
    const auto device = Start("correct");
    const auto start = Clock::now();
    const auto run = ReadOn(PortOf(*device), {{"CVM_MODBUS_CONNECT_PAUSE_MS", "400"}});
    EXPECT_GE(MsSince(start), 400);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "4660\n");
    EXPECT_EQ(Requests(*device), 1);
}

struct EchoCase {
    const char* label;
    const char* mode;
    const char* echoSetting;
    const char* out;
    const char* error;  // what standard error holds, or nothing for a value
};

std::ostream& operator<<(std::ostream& os, const EchoCase& c)
{
    return os << c.label;
}

class EchoingLine : public testing::TestWithParam<EchoCase> {
protected:
    void SetUp() override { CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON)); }
};

// A two-wire adapter without echo suppression hands back each request
// before the reply: CVM_SERIAL_ECHO=1 takes it off the line, byte for byte.
TEST_P(EchoingLine, TheEchoIsCheckedAndNeverGivesAValue)
{
    ChildServer device({TEST_PYTHON, RTU_FAULT_DEVICE, "--mode", GetParam().mode});
    const auto run = ReadOn(PortOf(device), {{"CVM_TCP_TIMEOUT_MS", "300"},
                                             {"CVM_SERIAL_ECHO", GetParam().echoSetting}});
    EXPECT_EQ(run.out, GetParam().out);
    if (GetParam().error == nullptr) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.status, 255);
        EXPECT_NE(run.err.find(GetParam().error), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, EchoingLine,
    testing::Values(EchoCase{"RightEcho", "echo", "1", "4660\n", nullptr},
                    EchoCase{"WrongEcho", "echo-wrong", "1", "", "CVM_SERIAL_ECHO_MISMATCH (1043)"},
                    // The reply is no echo of the request.
                    EchoCase{"NoEcho", "correct", "1", "", "CVM_SERIAL_ECHO_MISMATCH (1043)"},
                    // The echo read as the reply: it answers nothing.
                    EchoCase{"EchoNotExpected", "echo", "0", "", "returned: CVM_"}),
    [](const auto& info) { return std::string(info.param.label); });

// -- Ports that cannot be used ---------------------------------------------------

struct BadPortCase {
    const char* label;
    int code;
};

std::ostream& operator<<(std::ostream& os, const BadPortCase& c)
{
    return os << c.label;
}

class BadPort : public testing::TestWithParam<BadPortCase> {
protected:
    support::TempFolder temp_{"cvm-serial-bad"};

    std::string Make(const std::string& label)
    {
        const std::string path = temp_.Path() + "/" + label;
        if (label == "plain_file") {
            std::ofstream(path) << "not a port\n";
        } else if (label == "folder") {
            ::mkdir(path.c_str(), 0700);
        } else if (label == "fifo") {
            ::mkfifo(path.c_str(), 0600);
        } else if (label == "null_device") {
            return "/dev/null";
        } else if (label == "windows_name") {
            return "COM3:9600:8N1/2";
        }
        return path;  // "missing": nothing there
    }
};

TEST_P(BadPort, FailsAtOnceWithItsReason)
{
    const std::string port = Make(GetParam().label);
    int handle = -1;
    const auto start = Clock::now();
    EXPECT_EQ(CVM_OpenS("CVM_dtANY", "CVM_ctANY", port.c_str(), &handle), GetParam().code);
    EXPECT_EQ(handle, -1);
    EXPECT_LT(MsSince(start), 500) << "no waiting on a port that cannot be used";
}

INSTANTIATE_TEST_SUITE_P(Ports, BadPort,
                         testing::Values(BadPortCase{"missing", CVM_SERIAL_PORT_NOT_FOUND},
                                         BadPortCase{"plain_file", CVM_NOT_A_SERIAL_PORT},
                                         BadPortCase{"folder", CVM_NOT_A_SERIAL_PORT},
                                         BadPortCase{"fifo", CVM_NOT_A_SERIAL_PORT},
                                         BadPortCase{"null_device", CVM_NOT_A_SERIAL_PORT},
                                         BadPortCase{"windows_name", CVM_SERIAL_PORT_NOT_FOUND}),
                         [](const auto& info) { return std::string(info.param.label); });

uid_t Nobody()
{
    const passwd* user = ::getpwnam("nobody");
    return user != nullptr ? user->pw_uid : 65534;
}

TEST(SerialPortPermission, APortTheUserMayNotOpenSaysSo)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer device({TEST_PYTHON, RTU_FAULT_DEVICE});
    const std::string port = PortOf(device);
    ASSERT_EQ(::chmod(port.c_str(), 0600), 0);
    // Root opens anything: the run is nobody's then, as a user not in dialout.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::seteuid(Nobody()), 0);
    } else {
        ASSERT_EQ(::chmod(port.c_str(), 0), 0);
    }
    int handle = -1;
    const int rc = CVM_OpenS("CVM_dtANY", "CVM_ctUSB", port.c_str(), &handle);
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    EXPECT_EQ(rc, CVM_SERIAL_PORT_PERMISSION_DENIED);
    EXPECT_EQ(handle, -1);
}

}  // namespace
