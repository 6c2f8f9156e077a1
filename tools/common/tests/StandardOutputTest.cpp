// A value that never reached its reader is a failed run: standard output on a
// full disk or a closed pipe, seen from outside the process.
#include "support/Process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the tool at FAKE_TOOL_PATH as a child process with its standard output broken in one of two
// ways, then compares the whole error text and the exit status. The table at the end feeds the
// parameterised test, whose body turns each case into process options. A separate baseline run
// checks that the same quiet read succeeds when its output is intact.
enum class Out {
    Full,
    ClosedPipe
};

struct LostOutputCase {
    const char* label;
    Out out;
    std::vector<std::string> args;
    std::string codes;  // FAKE_CODES
    std::string err;
    int status;
};

// GoogleTest picks this up when it prints a parameter, so a failing case shows its label rather
// than raw bytes.
std::ostream& operator<<(std::ostream& os, const LostOutputCase& c)
{
    return os << c.label;
}

const std::string kNoSpace = "error: cannot write to standard output: No space left on device\n";
const std::string kBrokenPipe = "error: cannot write to standard output: Broken pipe\n";

support::ProcessResult RunFakeTool(const std::vector<std::string>& args,
                                   support::ProcessOptions options)
{
    std::vector<std::string> argv{FAKE_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::RunProcess(argv, options);
}

class LostOutputTest : public testing::TestWithParam<LostOutputCase> {};

}  // namespace

TEST(LostOutputBaseline, WrittenOutputExitsZero)
{
    const auto result = RunFakeTool({"read-name", "-q", "SETPOINT"}, {});
    EXPECT_EQ(result.out, "2.5\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_P(LostOutputTest, ReportsOneLineAndFailsTheRun)
{
    const auto& c = GetParam();
    support::ProcessOptions options;
    options.environment["FAKE_CODES"] = c.codes;
    if (c.out == Out::Full) {
        // On Linux /dev/full opens normally and fails writes with ENOSPC, so no real disk has to
        // be filled.
        options.stdoutFile = "/dev/full";
    } else {
        options.stdoutReaderClosed = true;
    }
    const auto result = RunFakeTool(c.args, options);
    EXPECT_FALSE(result.timedOut);
    // Whole-string equality also catches a loss reported twice.
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
}

// A lost write turns success into 1 but must not replace an earlier failure: the read that fails
// with 7 still exits 7, its own error printed first. Code 1003 exceeds the eight bits of an exit
// status, and the case expects 255, not the 235 that truncation would leave.
INSTANTIATE_TEST_SUITE_P(
    Cases, LostOutputTest,
    testing::Values(
        LostOutputCase{
            "QuietReadValueLost", Out::Full, {"read-name", "-q", "SETPOINT"}, "", kNoSpace, 1},
        LostOutputCase{"QuietReadIntoClosedPipe",
                       Out::ClosedPipe,
                       {"read-name", "-q", "SETPOINT"},
                       "",
                       kBrokenPipe,
                       1},
        LostOutputCase{
            "EchoesIntoClosedPipe", Out::ClosedPipe, {"write-name", "S", "1"}, "", kBrokenPipe, 1},
        LostOutputCase{"HelpLost", Out::Full, {"write-name", "--help"}, "", kNoSpace, 1},
        LostOutputCase{
            "NothingToWriteIsNoFailure", Out::Full, {"write-name", "-q", "S", "1"}, "", "", 0},
        LostOutputCase{"FailedReadKeepsItsStatus",
                       Out::Full,
                       {"read-name", "S"},
                       "CVM_eReadName=7",
                       "error - CVM_eReadName(1, S, &Value) returned: NAME_OF_7 (7)\n" + kNoSpace,
                       7},
        LostOutputCase{"QuietFailedOpenWritesNothing",
                       Out::ClosedPipe,
                       {"read-name", "-q", "S"},
                       "CVM_OpenS=1003",
                       "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) returned: "
                       "NAME_OF_1003 (1003)\n",
                       255}));
