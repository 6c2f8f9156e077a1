// Checking library codes: the report lines, and ending the process on an error.
#include "device/Helpers.h"

#include "HelperTesting.h"
#include "fake/FakeCorvaneM.h"
#include "support/CapturedStdout.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

using helpers_testing::ClosingLines;
using helpers_testing::PrepareChild;
using helpers_testing::Printed;
using testing::ExitedWithCode;

namespace {

// The 4 and 5 are the positions of the format string and of the first argument it formats.
void Report(int code, int errorAddress, int continueOnError, const char* format, ...)
    CVM_PRINTF_FORMAT(4, 5);

// Lets tests call ReportErrorCode, which takes a va_list, with ordinary arguments. When the report
// ends the process, control does not come back to va_end.
void Report(int code, int errorAddress, int continueOnError, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorCode(code, errorAddress, continueOnError, format, args);
    va_end(args);
}

// Builds the expected report line: "Opening", "error" and 5 give "Opening error: NAME_OF_5 (5)"
// and a newline.
std::string Line(const char* text, const char* kind, int code)
{
    return std::string(text) + " " + kind + ": NAME_OF_" + std::to_string(code) + " (" +
           std::to_string(code) + ")\n";
}

}  // namespace

// For checks that return to the caller; those that end the process use the death tests below.
class HelperCheckTest : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    support::CapturedStdout out;
};

TEST_F(HelperCheckTest, SuccessPrintsNothingAndAsksNothing)
{
    CheckAndReport(0, "Opening");
    CheckOrExit(0, "Opening");
    CheckOrExitAt(0, 5, "Opening");
    EXPECT_EQ(out.Text(), "");
    // Looks at the full call list rather than DeviceCalls, so even an error name lookup would fail
    // the test.
    EXPECT_TRUE(fake::State().calls.empty());
}

// The codes sit on both sides of the warning range, 200 to 399; kind is the word expected in the
// line.
struct KindCase {
    int code;
    const char* kind;
};

class CheckAndReportTest : public HelperCheckTest, public testing::WithParamInterface<KindCase> {};

TEST_P(CheckAndReportTest, PrintsCallersTextAndKindOnOneLineAndReturns)
{
    const int code = GetParam().code;
    // 199, 400, 1003 and -1 are errors, and CheckAndReport must still return for them.
    CheckAndReport(code, "Reading %s at %d", "AIN0", 7);
    EXPECT_EQ(out.Text(), Line("Reading AIN0 at 7", GetParam().kind, code));
    EXPECT_EQ(fake::State().calls,
              (std::vector<std::string>{"CVM_ErrorToString(" + std::to_string(code) + ")"}));
}

INSTANTIATE_TEST_SUITE_P(Codes, CheckAndReportTest,
                         testing::Values(KindCase{199, "error"}, KindCase{200, "warning"},
                                         KindCase{399, "warning"}, KindCase{400, "error"},
                                         KindCase{-1, "error"}, KindCase{1003, "error"}));

class WarningCheckTest : public HelperCheckTest, public testing::WithParamInterface<int> {};

// Reaching the later lines is itself the proof that the process goes on.
TEST_P(WarningCheckTest, WarningsNeverEndTheProcess)
{
    const int code = GetParam();
    CheckOrExit(code, "Setting log level");
    CheckOrExitAt(code, 40, "Writing %s", "DAC0");
    // Continue is 0 here, but that flag matters for errors alone.
    Report(code, 41, 0, "Streaming");
    EXPECT_EQ(out.Text(), Line("Setting log level", "warning", code) +
                              Line("Writing DAC0", "warning", code) + "\terror address: 40\n" +
                              Line("Streaming", "warning", code) + "\terror address: 41\n");
    // No device was closed. The name lookups made for the reports are left out of DeviceCalls.
    EXPECT_TRUE(fake::DeviceCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, WarningCheckTest, testing::Values(200, 250, 399));

// The expected line is empty when the address must not be shown.
struct AddressCase {
    int errorAddress;
    const char* addressLine;
};

class ErrorAddressTest : public HelperCheckTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(ErrorAddressTest, AddressLineOnlyForAddressesFromZeroUp)
{
    // Continue is 1 because 1003 is an error and would otherwise end the test process.
    Report(1003, GetParam().errorAddress, 1, "Writing %d frames", 3);
    EXPECT_EQ(out.Text(), Line("Writing 3 frames", "error", 1003) + GetParam().addressLine);
}

// 0 is a valid address and must be printed, so the cases sit on both sides of that edge.
INSTANTIATE_TEST_SUITE_P(Addresses, ErrorAddressTest,
                         testing::Values(AddressCase{0, "\terror address: 0\n"},
                                         AddressCase{2010, "\terror address: 2010\n"},
                                         AddressCase{-1, ""}, AddressCase{-2, ""}));

// Error codes and their exit statuses: 5 stays 5, while 400, 1024 and -1 all become 255.
struct ExitCase {
    int code;
    int status;
};

using CheckOrExitDeathTest = testing::TestWithParam<ExitCase>;

// EXPECT_EXIT runs its block in a child process, so calls recorded there are not visible here. The
// test relies on the child's exit status and printed text, where the closing lines must follow the
// report.
TEST_P(CheckOrExitDeathTest, ErrorClosesAllDevicesAfterThePromptAndExitsWithMappedStatus)
{
    fake::Reset();
    const int code = GetParam().code;
    EXPECT_EXIT(
        {
            PrepareChild("\n");
            CheckOrExit(code, "Opening %s", "CVM_dtANY");
        },
        ExitedWithCode(GetParam().status),
        Printed(Line("Opening CVM_dtANY", "error", code) + ClosingLines()));
}

// Uses address 0, the lowest that is printed, and expects its line between the report and the
// closing lines.
TEST_P(CheckOrExitDeathTest, ErrorWithAddressPrintsItBeforeClosing)
{
    fake::Reset();
    const int code = GetParam().code;
    EXPECT_EXIT(
        {
            PrepareChild("\n");
            CheckOrExitAt(code, 0, "Writing");
        },
        ExitedWithCode(GetParam().status),
        Printed(Line("Writing", "error", code) + "\terror address: 0\n" + ClosingLines()));
}

// Both reports appear, which shows that the first returned with continue set to 1 and the second
// ended the process. The address -2 adds no line, and the empty input must not hold up the exit.
TEST_P(CheckOrExitDeathTest, ReportErrorCodeEndsTheProcessOnlyWhenNotToContinue)
{
    fake::Reset();
    const int code = GetParam().code;
    EXPECT_EXIT(
        {
            PrepareChild("");
            Report(code, -2, 1, "First");
            Report(code, -2, 0, "Second");
        },
        ExitedWithCode(GetParam().status),
        Printed(Line("First", "error", code) + Line("Second", "error", code) + ClosingLines()));
}

// No code from 200 to 399 belongs here: warnings return, so the child would not exit as expected.
INSTANTIATE_TEST_SUITE_P(Codes, CheckOrExitDeathTest,
                         testing::Values(ExitCase{5, 5}, ExitCase{1, 1}, ExitCase{199, 199},
                                         ExitCase{400, 255}, ExitCase{1003, 255},
                                         ExitCase{1024, 255}, ExitCase{-1, 255}));

TEST(PromptDeathTest, ReadsExactlyOneCharacter)
{
    // The prompt must take the x and leave the y for getchar. The explicit exit is needed because
    // a block that simply returns fails EXPECT_EXIT.
    EXPECT_EXIT(
        {
            PrepareChild("xy");
            PromptEnter();
            std::printf("next: %c\n", std::getchar());
            std::exit(0);
        },
        ExitedWithCode(0), Printed("Press enter to continue\nnext: y\n"));
}

TEST(PromptDeathTest, ReturnsAtEndOfInput)
{
    // With no input left, waiting for a key must give up instead of looping; "returned" is printed
    // once it does.
    EXPECT_EXIT(
        {
            PrepareChild("");
            PromptBeforeExit();
            std::printf("returned\n");
            std::exit(0);
        },
        ExitedWithCode(0), Printed("Press enter to continue\nreturned\n"));
}
