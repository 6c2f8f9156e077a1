// The two programs as a user runs them: exact output on each stream, the two
// streams in terminal order, exit statuses, against the stand-in library.
#include "RunProgram.h"

#include "support/ExpectedHelp.h"
#include "support/ProgramsUnderTest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using e2e::ExpectedStatus;
using e2e::kReadName;
using e2e::kWriteName;
using e2e::NameSeenBy;
using e2e::RunProgram;
using e2e::UnderWine;

namespace {

const std::string kOpenEcho = "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle)\n";
const std::string kPortHint =
    "hint: a host with a port or unit names a device on the network: open it with the connection "
    "type CVM_ctTCP (-c CVM_ctTCP)\n";
const std::string kPortFailure =
    "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, 127.0.0.1:1502, &handle) "
    "returned: CVM_INVALID_IDENTIFIER (1002)\n";
// The library's line before the tool's, for a name its map lacks.
const std::string kNopeHint =
    "hint: no register 'NOPE' in the built-in map (CVM_REGISTER_MAP is "
    "not set); names are case-sensitive\n";
const std::string kUsbListing =
    "Handle 1:\n\tdeviceType: CVM_dtOSPREY\n\tconnectionType: CVM_ctUSB\n"
    "\tserialNumber: 470010001\n\tpipe: 1\n";
const std::string kCloseEcho = "CVM_Close(1)\n";

const std::string kOptionsAndFooter = std::string(support::kOptionsHelp) +
                                      "Report bugs to " EXPECTED_SUPPORT_EMAIL
                                      "\n"
                                      "Corvane's CVM driver/library: <" EXPECTED_SUPPORT_URL ">\n";

struct Case {
    const char* label;
    const std::string* program;
    std::vector<std::string> arguments;
    std::string faults;
    std::string both;  // what a terminal shows
    std::string err;   // standard error alone
    int code;          // the full code the program ends with; see ExpectedStatus
};

std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.label;
}

std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.label;
}

class ProgramsTest : public testing::TestWithParam<Case> {};

// What standard output alone shows: the terminal's text less the error lines.
std::string WithoutLines(std::string text, const std::string& lines)
{
    std::size_t start = 0;
    for (auto end = lines.find('\n'); end != std::string::npos;
         start = end + 1, end = lines.find('\n', start)) {
        const std::string line = lines.substr(start, end + 1 - start);
        const auto at = text.find(line);
        if (at != std::string::npos) {
            text.erase(at, line.size());
        }
    }
    return text;
}

}  // namespace

TEST_P(ProgramsTest, PrintsExactlyAndExitsWithStatus)
{
    const Case& c = GetParam();
    const auto run = RunProgram(*c.program, c.arguments, c.faults);
    EXPECT_EQ(run.both, c.both);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, WithoutLines(c.both, c.err));
    EXPECT_EQ(run.status, ExpectedStatus(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ProgramsTest,
    testing::Values(
        Case{"ReadHelp",
             &kReadName,
             {"--help"},
             "",
             "Usage: " + NameSeenBy(kReadName) +
                 " [OPTIONS] NAME\n"
                 "Opens a device, reads from the NAME register, and closes the device:\n\n" +
                 kOptionsAndFooter,
             "",
             0},
        Case{"WriteHelpWithoutValue",
             &kWriteName,
             {"SETPOINT", "-h"},
             "",
             "Usage: " + NameSeenBy(kWriteName) +
                 " [OPTIONS] NAME VALUE\n"
                 "Opens a device, writes VALUE to the NAME register, and closes the device:\n\n" +
                 kOptionsAndFooter,
             "",
             0},
        Case{"ReadNameMissing",
             &kReadName,
             {},
             "",
             "error: NAME not specified.\n",
             "error: NAME not specified.\n",
             1},
        Case{"WriteValueMissing",
             &kWriteName,
             {"--version", "SETPOINT"},
             "",
             "error: VALUE not specified.\n",
             "error: VALUE not specified.\n",
             1},
        Case{"UnknownOption",
             &kWriteName,
             {"--bogus", "-h"},
             "",
             "error: unrecognised option '--bogus'\n",
             "error: unrecognised option '--bogus'\n",
             1},
        Case{"BadValueOpensNothing",
             &kWriteName,
             {"SETPOINT", "abc"},
             "",
             "error: the argument ('abc') for option '--value' is invalid\n",
             "error: the argument ('abc') for option '--value' is invalid\n",
             1},
        Case{"SecondName",
             &kReadName,
             {"A", "B"},
             "",
             "error: too many positional options have been specified on the command line\n",
             "error: too many positional options have been specified on the command line\n",
             1}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgramsTest,
    testing::Values(
        Case{"Read",
             &kReadName,
             {"SETPOINT"},
             "",
             kOpenEcho + kUsbListing + "CVM_eReadName(1, SETPOINT, &Value)\n0\n" + kCloseEcho,
             "",
             0},
        Case{"Write",
             &kWriteName,
             {"SETPOINT", "3.14159265"},
             "",
             kOpenEcho + kUsbListing + "CVM_eWriteName(1, SETPOINT, 3.14159)\n" + kCloseEcho,
             "",
             0},
        Case{"QuietWrite", &kWriteName, {"-q", "SETPOINT", "2.5"}, "", "", "", 0},
        Case{"QuietRead", &kReadName, {"-q", "SERIAL_NUMBER"}, "", "4.7001e+08\n", "", 0},
        Case{"NegativeAfterDoubleDash",
             &kWriteName,
             {"SETPOINT", "--", "-0.5"},
             "",
             kOpenEcho + kUsbListing + "CVM_eWriteName(1, SETPOINT, -0.5)\n" + kCloseEcho,
             "",
             0},
        Case{"NegativeValueOption", &kWriteName, {"-q", "--value=-0.5", "SETPOINT"}, "", "", "", 0},
        // In range once stored as the register's type holds it: no warning.
        Case{"LargestFloatIsInRange",
             &kWriteName,
             {"-q", "SCRATCH0", "3.4028235e38"},
             "",
             "",
             "",
             0},
        Case{"RoundsToTheLargestUint16",
             &kWriteName,
             {"-q", "TEST_UINT16", "65535.4"},
             "",
             "",
             "",
             0},
        Case{"RoundsToZero", &kWriteName, {"-q", "TEST_UINT16", "--", "-0.4"}, "", "", "", 0},
        Case{"OutOfRangeWarns",
             &kWriteName,
             {"-q", "SETPOINT", "10000.001"},
             "",
             "warning - CVM_eWriteName(1, SETPOINT, 10000) returned: CVM_VALUE_CLIPPED (201)\n",
             "warning - CVM_eWriteName(1, SETPOINT, 10000) returned: CVM_VALUE_CLIPPED (201)\n",
             201},
        Case{"NetworkDeviceListing",
             &kReadName,
             {"-d", "CVM_dtHARRIER", "-c", "CVM_ctETHERNET", "-i", "192.0.2.21", "SETPOINT"},
             "",
             "CVM_OpenS(CVM_dtHARRIER, CVM_ctETHERNET, 192.0.2.21, &handle)\n"
             "Handle 1:\n\tdeviceType: CVM_dtHARRIER\n\tconnectionType: CVM_ctETHERNET\n"
             "\tserialNumber: 470020002\n\tIP address: 192.0.2.21\n\tport: 502\n"
             "CVM_eReadName(1, SETPOINT, &Value)\n0\n" +
                 kCloseEcho,
             "",
             0},
        Case{"UsbDeviceBySerial",
             &kReadName,
             {"-c", "1", "-i", "470040004", "SETPOINT"},
             "",
             "CVM_OpenS(CVM_dtANY, 1, 470040004, &handle)\n"
             "Handle 1:\n\tdeviceType: CVM_dtWREN\n\tconnectionType: CVM_ctUSB\n"
             "\tserialNumber: 470040004\n\tpipe: 1\n"
             "CVM_eReadName(1, SETPOINT, &Value)\n0\n" +
                 kCloseEcho,
             "",
             0}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    DeviceErrors, ProgramsTest,
    testing::Values(
        Case{"NoSuchDevice",
             &kReadName,
             {"-q", "-i", "123", "SETPOINT"},
             "",
             "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, 123, &handle) returned: "
             "CVM_DEVICE_NOT_FOUND (1003)\n",
             "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, 123, &handle) returned: "
             "CVM_DEVICE_NOT_FOUND (1003)\n",
             1003},
        Case{"UnreadableDeviceType",
             &kReadName,
             {"-d", "CVM_dtNOPE", "SETPOINT"},
             "",
             "CVM_OpenS(CVM_dtNOPE, CVM_ctANY, CVM_idANY, &handle)\n"
             "error - CVM_OpenS(CVM_dtNOPE, CVM_ctANY, CVM_idANY, &handle) returned: "
             "CVM_INVALID_DEVICE_TYPE (1000)\n",
             "error - CVM_OpenS(CVM_dtNOPE, CVM_ctANY, CVM_idANY, &handle) returned: "
             "CVM_INVALID_DEVICE_TYPE (1000)\n",
             1000},
        Case{"UnknownRegister",
             &kReadName,
             {"NOPE"},
             "",
             kOpenEcho + kUsbListing + "CVM_eReadName(1, NOPE, &Value)\n" + kNopeHint +
                 "error - CVM_eReadName(1, NOPE, &Value) returned: CVM_INVALID_NAME (1005)\n" +
                 kCloseEcho,
             kNopeHint +
                 "error - CVM_eReadName(1, NOPE, &Value) returned: CVM_INVALID_NAME (1005)\n",
             1005},
        // Names are case-sensitive: the library's hint names the register meant.
        Case{"NameInAnotherCase",
             &kReadName,
             {"-q", "setpoint"},
             "",
             "hint: no register 'setpoint' in the built-in map (CVM_REGISTER_MAP is not set); "
             "names are case-sensitive: did you mean 'SETPOINT'?\n"
             "error - CVM_eReadName(1, setpoint, &Value) returned: CVM_INVALID_NAME (1005)\n",
             "hint: no register 'setpoint' in the built-in map (CVM_REGISTER_MAP is not set); "
             "names are case-sensitive: did you mean 'SETPOINT'?\n"
             "error - CVM_eReadName(1, setpoint, &Value) returned: CVM_INVALID_NAME (1005)\n",
             1005},
        // A host and port is a network device: the identifier is fine, the
        // connection type is missing.
        Case{"HostAndPortWithoutANetworkType",
             &kReadName,
             {"-q", "-i", "127.0.0.1:1502", "SETPOINT"},
             "",
             kPortHint + kPortFailure,
             kPortHint + kPortFailure,
             1002},
        Case{"ReadOnlyRegister",
             &kWriteName,
             {"-q", "SERIAL_NUMBER", "1"},
             "",
             "error - CVM_eWriteName(1, SERIAL_NUMBER, 1) returned: "
             "CVM_REGISTER_READ_ONLY (1006)\n",
             "error - CVM_eWriteName(1, SERIAL_NUMBER, 1) returned: "
             "CVM_REGISTER_READ_ONLY (1006)\n",
             1006}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    ForcedCodes, ProgramsTest,
    testing::Values(
        Case{"OpenWarningEndsRun",
             &kReadName,
             {"SETPOINT"},
             "CVM_OpenS=201",
             kOpenEcho + "warning - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) "
                         "returned: CVM_VALUE_CLIPPED (201)\n",
             "warning - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) "
             "returned: CVM_VALUE_CLIPPED (201)\n",
             201},
        Case{"FailedListing",
             &kReadName,
             {"SETPOINT"},
             "CVM_GetHandleInfo=1004",
             kOpenEcho + "Handle 1:\nCould not retrieve device information: 1004\n" +
                 "CVM_eReadName(1, SETPOINT, &Value)\n0\n" + kCloseEcho,
             "",
             0},
        Case{"ReadWarning",
             &kReadName,
             {"SETPOINT"},
             "CVM_eReadName=201",
             kOpenEcho + kUsbListing + "CVM_eReadName(1, SETPOINT, &Value)\n" +
                 "warning - CVM_eReadName(1, SETPOINT, &Value) returned: "
                 "CVM_VALUE_CLIPPED (201)\n" +
                 kCloseEcho,
             "warning - CVM_eReadName(1, SETPOINT, &Value) returned: CVM_VALUE_CLIPPED (201)\n",
             201},
        Case{"WriteErrorQuiet",
             &kWriteName,
             {"-q", "SETPOINT", "1"},
             "CVM_eWriteName=7",
             "error - CVM_eWriteName(1, SETPOINT, 1) returned: CVM_UNKNOWN_ERROR_CODE_7 (7)\n",
             "error - CVM_eWriteName(1, SETPOINT, 1) returned: CVM_UNKNOWN_ERROR_CODE_7 (7)\n",
             7},
        // A misspelt setting must not let the run succeed as if nothing were forced.
        Case{"MisspeltFaultSetting",
             &kReadName,
             {"SETPOINT"},
             "CVM_Opens=1003",
             kOpenEcho + "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) "
                         "returned: CVM_INVALID_FAULT_SETTING (1032)\n",
             "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) "
             "returned: CVM_INVALID_FAULT_SETTING (1032)\n",
             1032},
        Case{"FailedCloseKeepsSuccess",
             &kWriteName,
             {"SETPOINT", "1"},
             "CVM_Close=1004",
             kOpenEcho + kUsbListing + "CVM_eWriteName(1, SETPOINT, 1)\n" + kCloseEcho +
                 "error - CVM_Close(1) returned: CVM_INVALID_HANDLE (1004)\n",
             "error - CVM_Close(1) returned: CVM_INVALID_HANDLE (1004)\n",
             0}),
    CaseName);

struct StatusCase {
    int code;
    int status;      // on Linux
    int wineStatus;  // of the Windows program, as wine reports it to Linux
};

std::ostream& operator<<(std::ostream& os, const StatusCase& c)
{
    return os << "code " << c.code;
}

class ExitStatusTest : public testing::TestWithParam<StatusCase> {};

// A POSIX status keeps 8 bits: codes it cannot hold exit 255, never 0.
// Windows keeps the full code, which a user's batch file sees; wine shows
// Linux its low byte, never 0 either.
TEST_P(ExitStatusTest, LibraryCodeBecomesStatus)
{
    const int code = GetParam().code;
    const std::string faults = "CVM_eReadName=" + std::to_string(code);
    const auto run = RunProgram(kReadName, {"-q", "SETPOINT"}, faults);
    const int expected = UnderWine() ? GetParam().wineStatus : GetParam().status;
    EXPECT_EQ(run.status, expected);
    EXPECT_EQ(ExpectedStatus(code), expected);
    EXPECT_NE(run.err.find("(" + std::to_string(code) + ")\n"), std::string::npos) << run.err;
    if (UnderWine()) {
        support::ProcessOptions options;
        options.environment["CVM_SIM_FAULTS"] = faults;
        options.environment["CVM_SIM_STATE_DIR"] = e2e::StateFolder();
        options.timeout = std::chrono::seconds(60);
        EXPECT_EQ(support::WindowsErrorLevel({kReadName, "-q", "SETPOINT"}, options), code);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitStatusTest,
                         testing::Values(StatusCase{5, 5, 5}, StatusCase{255, 255, 255},
                                         StatusCase{256, 255, 1}, StatusCase{512, 255, 1},
                                         StatusCase{1003, 255, 235}, StatusCase{1024, 255, 1},
                                         StatusCase{-1, 255, 255}),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                             const int code = info.param.code;
                             return code < 0 ? "Minus" + std::to_string(-code)
                                             : std::to_string(code);
                         });
