// The help answer: the option library's rendering of the shown options, then the footer.
#include "tools/HelpFooter.h"
#include "tools/RunTool.h"

#include "ReadNameTool.h"
#include "WriteNameTool.h"

#include "fake/FakeCorvaneM.h"
#include "support/CapturedStreams.h"
#include "support/ExpectedHelp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using support::kOptionsHelp;

// Spelled out here instead of asking HelpFooter(), so a changed wording or address in the footer
// fails the tests below. Starting from a std::string turns every + in the chain into string
// concatenation.
const std::string kFooter = std::string("Report bugs to ") + EXPECTED_SUPPORT_EMAIL + "\n" +
                            "Corvane's CVM driver/library: <" + EXPECTED_SUPPORT_URL + ">\n";

// argv[0] is part of the expectation: the usage line repeats it as given, path included, so
// /opt/bin/read-name appears in full and w stays w.
struct HelpCase {
    const ToolTable* tool;
    std::vector<const char*> argv;
    // Ends with one newline; the test adds a second, which makes the blank line between the
    // description and the options.
    const char* heading;
};

class HelpTest : public testing::TestWithParam<HelpCase> {
protected:
    // The fake keeps its state outside the fixture, so calls recorded by an earlier test would
    // otherwise fail the check for an empty call list.
    void SetUp() override { fake::Reset(); }
};

}  // namespace

TEST_P(HelpTest, PrintsShownOptionsAndFooterAndOpensNothing)
{
    const auto& argv = GetParam().argv;
    support::CapturedStreams streams;
    EXPECT_EQ(RunTool(*GetParam().tool, static_cast<int>(argv.size()), argv.data()), 0);
    EXPECT_EQ(streams.Out(), std::string(GetParam().heading) + "\n" + kOptionsHelp + kFooter);
    EXPECT_EQ(streams.Err(), "");
    // Even r -q SETPOINT --help -d 7, which has a name and a device type to work with, must be
    // answered before the device library is touched.
    EXPECT_TRUE(fake::State().calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HelpTest,
    testing::Values(
        HelpCase{&kWriteNameTool,
                 {"write-name", "--help"},
                 "Usage: write-name [OPTIONS] NAME VALUE\n"
                 "Opens a device, writes VALUE to the NAME register, and closes the device:\n"},
        HelpCase{&kReadNameTool,
                 {"/opt/bin/read-name", "-h"},
                 "Usage: /opt/bin/read-name [OPTIONS] NAME\n"
                 "Opens a device, reads from the NAME register, and closes the device:\n"},
        // Help wins over a missing NAME or VALUE, and over a full command line.
        HelpCase{&kWriteNameTool,
                 {"w", "SETPOINT", "-h"},
                 "Usage: w [OPTIONS] NAME VALUE\n"
                 "Opens a device, writes VALUE to the NAME register, and closes the device:\n"},
        HelpCase{&kReadNameTool,
                 {"r", "-q", "SETPOINT", "--help", "-d", "7"},
                 "Usage: r [OPTIONS] NAME\n"
                 "Opens a device, reads from the NAME register, and closes the device:\n"},
        // A program name with a % in it is text, not a format.
        HelpCase{&kReadNameTool,
                 {"%s%n", "-h"},
                 "Usage: %s%n [OPTIONS] NAME\n"
                 "Opens a device, reads from the NAME register, and closes the device:\n"}));

TEST(HelpFooterTest, NamesSupportAddresses)
{
    EXPECT_EQ(HelpFooter(), kFooter);
}
