// Command lines no person types but scripts produce: huge, many, empty or not
// UTF-8 arguments. Each ends in one clear line and a status, or a normal run.
#include "tools/RunTool.h"

#include "ReadNameTool.h"
#include "WriteNameTool.h"

#include "fake/FakeCorvaneM.h"
#include "support/CapturedStreams.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// 2 to the power 20 is 1048576 characters. The cases build both the argument and the expected text
// from this one string, so a name cut short on its way fails the comparison.
const std::string kMegabyteName(1 << 20, 'N');
// Every character is a digit, so the text has the form of a number; what rules it out is its size,
// about 10 to the power 1048575, where a double ends near 1.8 times 10 to the power 308.
const std::string kMegabyteNumber(1 << 20, '1');
// The open call as the fake records it when the command line names no device type, connection type
// or identifier: the three ANY values are the defaults.
const std::string kOpenCall = "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY)";
const std::string kCloseCall = "CVM_Close(1)";
// The count leaves out the program name: read-name followed by 10000 times A is an argv of 10001
// entries and is reported as 10000.
const std::string kTooMany = "error: too many arguments: 10000 (at most 256).\n";

Strings Repeated(const std::string& argument, std::size_t count)
{
    return Strings(count, argument);
}

// Takes head by value, so it can append to its own copy and return it. In TenThousandBeforeHelp
// the long list is the head: its first entry serves as the program name, and --help comes last.
Strings Join(Strings head, const Strings& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// One command line with its whole outcome: both streams, the status and the device calls. The
// strings own their bytes, so a case can be computed, for example with Join, rather than written
// as literals.
struct HostileCase {
    const char* label;
    const ToolTable* tool;
    Strings argv;
    std::string out;
    std::string err;
    int result;
    // In call order. An empty list means that the command line must be turned down before a device
    // is opened.
    Strings calls;
};

// GoogleTest prints a case's parameter with this operator, so a report shows the short label and
// not the contents.
std::ostream& operator<<(std::ostream& os, const HostileCase& c)
{
    return os << c.label;
}

class HostileArgumentsTest : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override
    {
        fake::Reset();
        // Comes after Reset, so that the reset can't undo it. Each successful read in the cases
        // therefore prints 2.5.
        fake::State().readValue = 2.5;
    }
};

}  // namespace

TEST_P(HostileArgumentsTest, EndsInOneLineAndAStatusOrARun)
{
    const auto& c = GetParam();
    std::vector<const char*> argv;
    for (const auto& argument : c.argv) {
        // Borrows the characters from the case, which outlives the call. The list gets no closing
        // null pointer, so RunTool has only the count to go by.
        argv.push_back(argument.c_str());
    }
    support::CapturedStreams streams;
    EXPECT_EQ(RunTool(*c.tool, static_cast<int>(argv.size()), argv.data()), c.result);
    // Compared as booleans first so a mismatch does not print a megabyte.
    EXPECT_TRUE(streams.Out() == c.out) << streams.Out().substr(0, 200);
    EXPECT_TRUE(streams.Err() == c.err) << streams.Err().substr(0, 200);
    // Compares the full list in order, so an extra call fails as much as a missing one. Only the
    // number of calls is printed, as one call can hold a megabyte name.
    EXPECT_TRUE(fake::DeviceCalls() == c.calls) << fake::DeviceCalls().size() << " calls";
}

// The limit is on the number of arguments, not on their length: a megabyte name goes through
// whole, also into the echoed call, while 10000 short arguments are refused. The count takes
// precedence over the options, so --help at the end of 10000 arguments gets the error and not the
// help text. With exactly 256 times -q the count is still allowed, and the message comes from the
// parser, which objects to the repeated --quiet.
INSTANTIATE_TEST_SUITE_P(
    Huge, HostileArgumentsTest,
    testing::Values(HostileCase{"MegabyteNamePassedWhole",
                                &kReadNameTool,
                                {"read-name", "-q", kMegabyteName},
                                "2.5\n",
                                "",
                                0,
                                {kOpenCall, "CVM_eReadName(1, " + kMegabyteName + ")", kCloseCall}},
                    HostileCase{"MegabyteNameEchoedWhole",
                                &kWriteNameTool,
                                {"write-name", "-d", "7", kMegabyteName, "1"},
                                "CVM_OpenS(7, CVM_ctANY, CVM_idANY, &handle)\nHandle 1:\n"
                                "\tdeviceType: CVM_dtOSPREY\n\tconnectionType: CVM_ctUSB\n"
                                "\tserialNumber: 470010001\n\tpipe: 1\n"
                                "CVM_eWriteName(1, " +
                                    kMegabyteName + ", 1)\nCVM_Close(1)\n",
                                "",
                                0,
                                {"CVM_OpenS(7, CVM_ctANY, CVM_idANY)", "CVM_GetHandleInfo(1)",
                                 "CVM_eWriteName(1, " + kMegabyteName + ", 1)", kCloseCall}},
                    HostileCase{"MegabyteNumberOutOfRange",
                                &kWriteNameTool,
                                {"write-name", "S", kMegabyteNumber},
                                "",
                                "error: the argument ('" + kMegabyteNumber +
                                    "') for option '--value' is invalid\n",
                                1,
                                {}},
                    HostileCase{"TenThousandPositionals",
                                &kReadNameTool,
                                Join({"read-name"}, Repeated("A", 10000)),
                                "",
                                kTooMany,
                                1,
                                {}},
                    HostileCase{"TenThousandSwitches",
                                &kWriteNameTool,
                                Join({"write-name"}, Repeated("-q", 10000)),
                                "",
                                kTooMany,
                                1,
                                {}},
                    HostileCase{"TenThousandBeforeHelp",
                                &kReadNameTool,
                                Join(Repeated("read-name", 10000), {"--help"}),
                                "",
                                kTooMany,
                                1,
                                {}},
                    HostileCase{"AtTheLimitTheParserSpeaks",
                                &kReadNameTool,
                                Join({"read-name"}, Repeated("-q", 256)),
                                "",
                                "error: option '--quiet' cannot be specified more than once\n",
                                1,
                                {}}));

// An empty argument still counts as given. As a value it isn't a number, and the message leaves
// out the quoted argument; two empty names are one positional too many for read-name; for the
// device options it replaces the ANY default, hence CVM_OpenS(, , ). With --name= the text is
// missing within the same argument, and the parser rejects that.
INSTANTIATE_TEST_SUITE_P(
    Empty, HostileArgumentsTest,
    testing::Values(
        HostileCase{"EmptyValue",
                    &kWriteNameTool,
                    {"write-name", "S", ""},
                    "",
                    "error: the argument for option '--value' is invalid\n",
                    1,
                    {}},
        HostileCase{"TwoEmptyNames",
                    &kReadNameTool,
                    {"read-name", "", ""},
                    "",
                    "error: too many positional options have been specified on the command "
                    "line\n",
                    1,
                    {}},
        HostileCase{"NothingAfterEquals",
                    &kReadNameTool,
                    {"read-name", "--name="},
                    "",
                    "error: the argument for option '--name' should follow immediately after "
                    "the equal sign\n",
                    1,
                    {}},
        HostileCase{"EmptyDeviceOptionsPassedOn",
                    &kReadNameTool,
                    {"read-name", "-q", "-d", "", "--connection-type", "", "-i", "", "S"},
                    "2.5\n",
                    "",
                    0,
                    {"CVM_OpenS(, , )", "CVM_eReadName(1, S)", kCloseCall}}));

// Names and identifiers are passed on as plain bytes, and messages quote the bytes as given. -qi
// joins the quiet switch with -i, which takes the next argument. The value 1\xff is refused
// although it starts with a digit, since the whole argument has to be a number. When adding cases,
// note that a \x escape in C++ takes in every hex digit after it; here a parenthesis, a quote or
// another backslash ends each one.
INSTANTIATE_TEST_SUITE_P(
    NotUtf8, HostileArgumentsTest,
    testing::Values(HostileCase{"NameBytesPassedUnchanged",
                                &kReadNameTool,
                                {"read-name", "-q", "\xff\xfe\xc3("},
                                "2.5\n",
                                "",
                                0,
                                {kOpenCall, "CVM_eReadName(1, \xff\xfe\xc3()", kCloseCall}},
                    HostileCase{"IdentifierBytesPassedUnchanged",
                                &kWriteNameTool,
                                {"write-name", "-qi", "\xc0\x80", "S", "2"},
                                "",
                                "",
                                0,
                                {"CVM_OpenS(CVM_dtANY, CVM_ctANY, \xc0\x80)",
                                 "CVM_eWriteName(1, S, 2)", kCloseCall}},
                    HostileCase{"ValueBytes",
                                &kWriteNameTool,
                                {"write-name", "S", "1\xff"},
                                "",
                                "error: the argument ('1\xff') for option '--value' is invalid\n",
                                1,
                                {}},
                    HostileCase{"OptionBytes",
                                &kReadNameTool,
                                {"read-name", "--\xe2\x82", "S"},
                                "",
                                "error: unrecognised option '--\xe2\x82'\n",
                                1,
                                {}}));

// Arguments that hold the option library's message placeholders: its own
// message formatting substituted them forever (found by fuzzing).
INSTANTIATE_TEST_SUITE_P(
    Placeholders, HostileArgumentsTest,
    testing::Values(
        HostileCase{"ValueHoldingItsPlaceholder",
                    &kWriteNameTool,
                    {"write-name", "S", "%value%"},
                    "",
                    "error: the argument ('%value%') for option '--value' is invalid\n",
                    1,
                    {}},
        HostileCase{"UnknownLongOption",
                    &kReadNameTool,
                    {"read-name", "--%canonical_option%"},
                    "",
                    "error: unrecognised option '--%canonical_option%'\n",
                    1,
                    {}},
        HostileCase{"UnknownShortOption",
                    &kReadNameTool,
                    {"read-name", "-%option%", "S"},
                    "",
                    "error: unrecognised option '-%option%'\n",
                    1,
                    {}},
        HostileCase{"AmbiguousOption",
                    &kWriteNameTool,
                    {"write-name", "S", "1", "--v=%value%"},
                    "",
                    "error: option '--v=%value%' is ambiguous and matches '--value', and "
                    "'--version'\n",
                    1,
                    {}},
        HostileCase{"RepeatedOption",
                    &kReadNameTool,
                    {"read-name", "-d", "%prefix%", "-d", "%original_token%", "S"},
                    "",
                    "error: option '--device-type' cannot be specified more than once\n",
                    1,
                    {}},
        HostileCase{"MissingArgument",
                    &kReadNameTool,
                    {"read-name", "%option%", "-i"},
                    "",
                    "error: the required argument for option '--identifier' is missing\n",
                    1,
                    {}},
        HostileCase{"NothingAfterEquals",
                    &kReadNameTool,
                    {"read-name", "--name=", "%name%"},
                    "",
                    "error: the argument for option '--name' should follow immediately after "
                    "the equal sign\n",
                    1,
                    {}},
        HostileCase{"NamePassedOn",
                    &kReadNameTool,
                    {"read-name", "-q", "%value%"},
                    "2.5\n",
                    "",
                    0,
                    {kOpenCall, "CVM_eReadName(1, %value%)", kCloseCall}}));
