// The run sequence both programs share: arguments, device calls, output and result.
#include "tools/RunTool.h"
#include "tools/ToolMain.h"

#include "ReadNameTool.h"
#include "WriteNameTool.h"

#include "fake/FakeCorvaneM.h"
#include "support/CapturedStreams.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

const std::string kOpenEcho = "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle)\n";
const std::string kListing =
    "Handle 1:\n\tdeviceType: CVM_dtOSPREY\n\tconnectionType: CVM_ctUSB\n"
    "\tserialNumber: 470010001\n\tpipe: 1\n";
const std::string kOpenCall = "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY)";
const std::string kInfoCall = "CVM_GetHandleInfo(1)";
const std::string kCloseEcho = "CVM_Close(1)\n";
const std::string kCloseCall = "CVM_Close(1)";

struct RunCase {
    const char* label;
    const ToolTable* tool;
    std::vector<const char*> argv;
    std::map<std::string, int> codes;
    std::string out;  // standard output alone
    std::string err;  // standard error alone
    int result;
    Calls calls;
};

std::ostream& operator<<(std::ostream& os, const RunCase& c)
{
    return os << c.label;
}

std::string CaseName(const testing::TestParamInfo<RunCase>& info)
{
    return info.param.label;
}

class RunToolTest : public testing::TestWithParam<RunCase> {
protected:
    void SetUp() override
    {
        fake::Reset();
        fake::State().codes = GetParam().codes;
        fake::State().readValue = 2.5;
    }
};

}  // namespace

TEST_P(RunToolTest, PrintsAndReturnsAndCallsAsExpected)
{
    const auto& c = GetParam();
    support::CapturedStreams streams;
    EXPECT_EQ(RunTool(*c.tool, static_cast<int>(c.argv.size()), c.argv.data()), c.result);
    EXPECT_EQ(streams.Out(), c.out);
    EXPECT_EQ(streams.Err(), c.err);
    EXPECT_EQ(fake::DeviceCalls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, RunToolTest,
    testing::Values(
        RunCase{"ReadNameMissing",
                &kReadNameTool,
                {"read-name"},
                {},
                "",
                "error: NAME not specified.\n",
                1,
                {}},
        RunCase{"WriteNameMissing",
                &kWriteNameTool,
                {"write-name", "-q"},
                {},
                "",
                "error: NAME not specified.\n",
                1,
                {}},
        RunCase{"WriteValueMissing",
                &kWriteNameTool,
                {"write-name", "SETPOINT"},
                {},
                "",
                "error: VALUE not specified.\n",
                1,
                {}},
        RunCase{"VersionAloneIsNotAnAnswer",
                &kReadNameTool,
                {"read-name", "--version"},
                {},
                "",
                "error: NAME not specified.\n",
                1,
                {}},
        RunCase{"VersionWithNameButNoValue",
                &kWriteNameTool,
                {"write-name", "-v", "SETPOINT"},
                {},
                "",
                "error: VALUE not specified.\n",
                1,
                {}},
        RunCase{"HelpAfterUnknownOptionIsParseError",
                &kReadNameTool,
                {"read-name", "--help", "--bogus"},
                {},
                "",
                "error: unrecognised option '--bogus'\n",
                1,
                {}},
        RunCase{"ExtraPositionalRead",
                &kReadNameTool,
                {"read-name", "A", "B"},
                {},
                "",
                "error: too many positional options have been specified on the command line\n",
                1,
                {}},
        RunCase{"ExtraPositionalWrite",
                &kWriteNameTool,
                {"write-name", "A", "1", "2"},
                {},
                "",
                "error: too many positional options have been specified on the command line\n",
                1,
                {}},
        RunCase{"ValueNotANumber",
                &kWriteNameTool,
                {"write-name", "SETPOINT", "abc"},
                {},
                "",
                "error: the argument ('abc') for option '--value' is invalid\n",
                1,
                {}},
        RunCase{"NameGivenTwice",
                &kReadNameTool,
                {"read-name", "--name", "A", "B"},
                {},
                "",
                "error: option '--name' cannot be specified more than once\n",
                1,
                {}},
        RunCase{"DeviceOptionGivenTwice",
                &kReadNameTool,
                {"read-name", "-d", "7", "-d", "9", "A"},
                {},
                "",
                "error: option '--device-type' cannot be specified more than once\n",
                1,
                {}},
        RunCase{"MissingOptionArgument",
                &kReadNameTool,
                {"read-name", "A", "-i"},
                {},
                "",
                "error: the required argument for option '--identifier' is missing\n",
                1,
                {}},
        RunCase{
            "NoProgramName", &kReadNameTool, {}, {}, "", "error: NAME not specified.\n", 1, {}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Runs, RunToolTest,
    testing::Values(
        RunCase{"Read",
                &kReadNameTool,
                {"read-name", "SETPOINT"},
                {},
                kOpenEcho + kListing + "CVM_eReadName(1, SETPOINT, &Value)\n2.5\n" + kCloseEcho,
                "",
                0,
                {kOpenCall, kInfoCall, "CVM_eReadName(1, SETPOINT)", kCloseCall}},
        RunCase{
            "Write",
            &kWriteNameTool,
            {"write-name", "SETPOINT", "3.14159265"},
            {},
            kOpenEcho + kListing + "CVM_eWriteName(1, SETPOINT, 3.14159)\n" + kCloseEcho,
            "",
            0,
            {kOpenCall, kInfoCall, "CVM_eWriteName(1, SETPOINT, 3.1415926500000002)", kCloseCall}},
        RunCase{"QuietWritePrintsNothing",
                &kWriteNameTool,
                {"write-name", "-q", "SETPOINT", "1"},
                {},
                "",
                "",
                0,
                {kOpenCall, "CVM_eWriteName(1, SETPOINT, 1)", kCloseCall}},
        RunCase{"QuietReadPrintsOnlyValue",
                &kReadNameTool,
                {"read-name", "SETPOINT", "--quiet"},
                {},
                "2.5\n",
                "",
                0,
                {kOpenCall, "CVM_eReadName(1, SETPOINT)", kCloseCall}},
        RunCase{"DeviceOptionsPassedUnchanged",
                &kReadNameTool,
                {"read-name", "-q", "-d", "CVM_dtHARRIER", "--connection-type=3", "-i",
                 "192.0.2.21", "X"},
                {},
                "2.5\n",
                "",
                0,
                {"CVM_OpenS(CVM_dtHARRIER, 3, 192.0.2.21)", "CVM_eReadName(1, X)", kCloseCall}},
        RunCase{"NameAsOption",
                &kReadNameTool,
                {"read-name", "-q", "--name", "SETPOINT"},
                {},
                "2.5\n",
                "",
                0,
                {kOpenCall, "CVM_eReadName(1, SETPOINT)", kCloseCall}},
        RunCase{"EmptyNameIsPassedOn",
                &kReadNameTool,
                {"read-name", ""},
                {},
                kOpenEcho + kListing + "CVM_eReadName(1, , &Value)\n2.5\n" + kCloseEcho,
                "",
                0,
                {kOpenCall, kInfoCall, "CVM_eReadName(1, )", kCloseCall}},
        RunCase{"NegativeAfterDoubleDash",
                &kWriteNameTool,
                {"write-name", "-q", "SETPOINT", "--", "-0.5"},
                {},
                "",
                "",
                0,
                {kOpenCall, "CVM_eWriteName(1, SETPOINT, -0.5)", kCloseCall}},
        RunCase{"NegativeAsValueOption",
                &kWriteNameTool,
                {"write-name", "SETPOINT", "--value=-0.5"},
                {},
                kOpenEcho + kListing + "CVM_eWriteName(1, SETPOINT, -0.5)\n" + kCloseEcho,
                "",
                0,
                {kOpenCall, kInfoCall, "CVM_eWriteName(1, SETPOINT, -0.5)", kCloseCall}},
        RunCase{"ExponentValue",
                &kWriteNameTool,
                {"write-name", "-q", "S", "2.5e3"},
                {},
                "",
                "",
                0,
                {kOpenCall, "CVM_eWriteName(1, S, 2500)", kCloseCall}},
        RunCase{"InfinityValue",
                &kWriteNameTool,
                {"write-name", "S", "-v", "INF"},
                {},
                kOpenEcho + kListing + "CVM_eWriteName(1, S, inf)\n" + kCloseEcho,
                "",
                0,
                {kOpenCall, kInfoCall, "CVM_eWriteName(1, S, inf)", kCloseCall}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    Failures, RunToolTest,
    testing::Values(
        RunCase{"OpenError",
                &kReadNameTool,
                {"read-name", "SETPOINT"},
                {{"CVM_OpenS", 1003}},
                kOpenEcho,
                "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) returned: "
                "NAME_OF_1003 (1003)\n",
                1003,
                {kOpenCall}},
        RunCase{"OpenWarningEndsRunUnclosed",
                &kWriteNameTool,
                {"write-name", "S", "1"},
                {{"CVM_OpenS", 201}},
                kOpenEcho,
                "warning - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) returned: "
                "NAME_OF_201 (201)\n",
                201,
                {kOpenCall}},
        RunCase{"QuietOpenErrorStillReported",
                &kReadNameTool,
                {"read-name", "-q", "S"},
                {{"CVM_OpenS", -5}},
                "",
                "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) returned: "
                "NAME_OF_-5 (-5)\n",
                -5,
                {kOpenCall}},
        RunCase{"ReadErrorStillCloses",
                &kReadNameTool,
                {"read-name", "NOPE"},
                {{"CVM_eReadName", 1005}},
                kOpenEcho + kListing + "CVM_eReadName(1, NOPE, &Value)\n" + kCloseEcho,
                "error - CVM_eReadName(1, NOPE, &Value) returned: NAME_OF_1005 (1005)\n",
                1005,
                {kOpenCall, kInfoCall, "CVM_eReadName(1, NOPE)", kCloseCall}},
        RunCase{"WriteWarningStillCloses",
                &kWriteNameTool,
                {"write-name", "-q", "S", "99"},
                {{"CVM_eWriteName", 201}},
                "",
                "warning - CVM_eWriteName(1, S, 99) returned: NAME_OF_201 (201)\n",
                201,
                {kOpenCall, "CVM_eWriteName(1, S, 99)", kCloseCall}},
        RunCase{"CloseFailureKeepsSuccess",
                &kReadNameTool,
                {"read-name", "-q", "S"},
                {{"CVM_Close", 1004}},
                "2.5\n",
                "error - CVM_Close(1) returned: NAME_OF_1004 (1004)\n",
                0,
                {kOpenCall, "CVM_eReadName(1, S)", kCloseCall}},
        RunCase{"CloseFailureKeepsAccessCode",
                &kReadNameTool,
                {"read-name", "-q", "S"},
                {{"CVM_eReadName", 1024}, {"CVM_Close", 1004}},
                "",
                "error - CVM_eReadName(1, S, &Value) returned: NAME_OF_1024 (1024)\n"
                "error - CVM_Close(1) returned: NAME_OF_1004 (1004)\n",
                1024,
                {kOpenCall, "CVM_eReadName(1, S)", kCloseCall}},
        RunCase{"FailedListingStillRuns",
                &kReadNameTool,
                {"read-name", "S"},
                {{"CVM_GetHandleInfo", 1004}},
                kOpenEcho + "Handle 1:\nCould not retrieve device information: 1004\n" +
                    "CVM_eReadName(1, S, &Value)\n2.5\n" + kCloseEcho,
                "",
                0,
                {kOpenCall, kInfoCall, "CVM_eReadName(1, S)", kCloseCall}}),
    CaseName);

TEST(RunToolOrderTest, FailureLineComesBetweenEchoAndClose)
{
    fake::Reset();
    fake::State().codes["CVM_eReadName"] = 1005;
    const char* argv[] = {"read-name", "NOPE"};
    support::CapturedStreams streams;
    EXPECT_EQ(RunTool(kReadNameTool, 2, argv), 1005);
    EXPECT_EQ(streams.Both(),
              kOpenEcho + kListing + "CVM_eReadName(1, NOPE, &Value)\n" +
                  "error - CVM_eReadName(1, NOPE, &Value) returned: NAME_OF_1005 (1005)\n" +
                  kCloseEcho);
}

TEST(ToolMainTest, TurnsCodesIntoExitStatuses)
{
    const char* argv[] = {"read-name", "-q", "S"};
    for (const auto& [code, status] : std::map<int, int>{{0, 0}, {5, 5}, {256, 255}, {-1, 255}}) {
        fake::Reset();
        fake::State().codes["CVM_eReadName"] = code;
        support::CapturedStreams streams;
        EXPECT_EQ(ToolMain(kReadNameTool, 3, argv), status) << code;
    }
}

namespace {

std::unique_ptr<Command> RunOutOfMemory(Device&, const ToolArguments&, int)
{
    throw std::bad_alloc();
}

std::unique_ptr<Command> ThrowSomethingElse(Device&, const ToolArguments&, int)
{
    throw 42;
}

// read-name's table with another command.
ToolTable ReadNameBuilding(std::unique_ptr<Command> (*build)(Device&, const ToolArguments&, int))
{
    ToolTable tool = kReadNameTool;
    tool.buildCommand = build;
    return tool;
}

struct ThrowCase {
    ToolTable tool;
    const char* errorLine;
};

class ExceptionAfterOpenTest : public testing::TestWithParam<ThrowCase> {};

}  // namespace

TEST_P(ExceptionAfterOpenTest, ClosesDeviceBeforeReportingAndReturnsOne)
{
    fake::Reset();
    const char* argv[] = {"read-name", "SETPOINT"};
    support::CapturedStreams streams;
    EXPECT_EQ(RunTool(GetParam().tool, 2, argv), 1);
    EXPECT_EQ(streams.Both(), kOpenEcho + kListing + kCloseEcho + GetParam().errorLine);
    EXPECT_EQ(fake::DeviceCalls(), (Calls{kOpenCall, kInfoCall, kCloseCall}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExceptionAfterOpenTest,
                         testing::Values(ThrowCase{ReadNameBuilding(RunOutOfMemory),
                                                   "error: std::bad_alloc\n"},
                                         ThrowCase{ReadNameBuilding(ThrowSomethingElse),
                                                   "Exception of unknown type!\n"}));
