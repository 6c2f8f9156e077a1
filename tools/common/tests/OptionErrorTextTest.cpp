// The repair of Boost's option error messages held against the installed
// Boost: still needed for arguments that hold a placeholder, and word for word
// Boost's own text for every other argument. Either test failing after a Boost
// upgrade means OptionErrorText.h needs a look: it can go, or it went stale.
#include "OptionDeclarations.h"
#include "OptionErrorText.h"

#include "ReadNameTool.h"
#include "WriteNameTool.h"

#include <gtest/gtest.h>
#include <boost/program_options/errors.hpp>
#include <boost/version.hpp>

#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace po = boost::program_options;

namespace {

// The version macro is a string literal, which the compiler joins to the one before it. The
// failure messages below start with it, to show which Boost gave the differing text.
const char* const kBoost = "Boost " BOOST_LIB_VERSION;

using ErrorCheck = bool (*)(const po::error_with_option_name& error);

// A pointer cast yields null for another class instead of throwing. It also accepts classes
// derived from Error, so this asks for a kind of error and not for the exact class. Each instance
// is an ordinary function whose address fits ErrorCheck.
template <typename Error>
bool Raised(const po::error_with_option_name& error)
{
    return dynamic_cast<const Error*>(&error) != nullptr;
}

// Boost reports several mistakes through this one class, so the class alone can't tell a missing
// argument from one given to a switch; kind() does. It is read only after the cast has succeeded.
template <po::invalid_syntax::kind_t Kind>
bool SyntaxError(const po::error_with_option_name& error)
{
    const auto* syntax = dynamic_cast<const po::invalid_command_line_syntax*>(&error);
    return syntax != nullptr && syntax->kind() == Kind;
}

// argv[0] is handed to the declarations as the program name, and Parse still gets the complete
// argv. Ordinary cases leave correct empty, since they are compared with Boost's what() instead.
struct ErrorCase {
    const char* label;
    const ToolTable* tool;
    std::vector<const char*> argv;
    ErrorCheck raised;    // the error class the command line must raise
    std::string correct;  // for an argument holding a placeholder: the message as it should be
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c)
{
    return os << c.label;
}

// Given to the instantiations as name generator, so a test name ends in the label in place of an
// index. GoogleTest therefore needs the labels to be unique within one instantiation and made of
// letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<ErrorCase>& info)
{
    return info.param.label;
}

// Calls `check` with the error that the tool's own declarations raise for the
// case's command line.
template <typename Check>
void WithRaisedError(const ErrorCase& c, Check check)
{
    const OptionDeclarations declarations(*c.tool, c.argv[0]);
    try {
        declarations.Parse(static_cast<int>(c.argv.size()), c.argv.data());
        // Without this a command line that parses would pass the test with nothing compared, since
        // check runs only in the handler.
        ADD_FAILURE() << "the command line was accepted";
    } catch (const po::error_with_option_name& error) {
        // An EXPECT and not an ASSERT, so the message is compared even when the class is wrong.
        // typeid of the reference names the class actually thrown.
        EXPECT_TRUE(c.raised(error)) << "raised " << typeid(error).name();
        check(error);
    }
}

class OrdinaryArgumentTest : public testing::TestWithParam<ErrorCase> {};
class PlaceholderArgumentTest : public testing::TestWithParam<ErrorCase> {};

}  // namespace

TEST_P(OrdinaryArgumentTest, GetsBoostsOwnText)
{
    WithRaisedError(GetParam(), [](const po::error_with_option_name& error) {
        // Boost's own what() is the expected text, so no wording is kept here that an upgrade
        // could leave behind.
        EXPECT_EQ(OptionErrorText(error), error.what())
            << kBoost << " words this message differently from OptionErrorText";
    });
}

// None of these arguments holds a percent sign; one that Boost would alter belongs in the
// placeholder suite. Some errors depend on how names are matched: --v fits both --value and
// --version, while --dev is taken as --device-type and so makes the full name its second use. In
// --name A B the B also lands in name, as the positional argument, and makes it given twice.
INSTANTIATE_TEST_SUITE_P(
    EveryErrorClass, OrdinaryArgumentTest,
    testing::Values(ErrorCase{"UnknownLong",
                              &kReadNameTool,
                              {"read-name", "--bogus"},
                              Raised<po::unknown_option>,
                              ""},
                    ErrorCase{"UnknownShort",
                              &kReadNameTool,
                              {"read-name", "-x", "S"},
                              Raised<po::unknown_option>,
                              ""},
                    ErrorCase{"UnknownAfterSwitch",
                              &kWriteNameTool,
                              {"write-name", "-qx", "S", "1"},
                              Raised<po::unknown_option>,
                              ""},
                    ErrorCase{"Ambiguous",
                              &kWriteNameTool,
                              {"write-name", "S", "1", "--v"},
                              Raised<po::ambiguous_option>,
                              ""},
                    ErrorCase{"AmbiguousWithArgument",
                              &kWriteNameTool,
                              {"write-name", "--v=3", "S", "1"},
                              Raised<po::ambiguous_option>,
                              ""},
                    ErrorCase{"Repeated",
                              &kReadNameTool,
                              {"read-name", "-d", "7", "-d", "9", "A"},
                              Raised<po::multiple_occurrences>,
                              ""},
                    ErrorCase{"RepeatedAbbreviated",
                              &kReadNameTool,
                              {"read-name", "--dev", "1", "--device-type", "2", "A"},
                              Raised<po::multiple_occurrences>,
                              ""},
                    ErrorCase{"NameByOptionAndPosition",
                              &kReadNameTool,
                              {"read-name", "--name", "A", "B"},
                              Raised<po::multiple_occurrences>,
                              ""},
                    ErrorCase{"ValueNotANumber",
                              &kWriteNameTool,
                              {"write-name", "S", "abc"},
                              Raised<po::invalid_option_value>,
                              ""},
                    ErrorCase{"ValueOptionNotANumber",
                              &kWriteNameTool,
                              {"write-name", "S", "--value=1x"},
                              Raised<po::invalid_option_value>,
                              ""},
                    ErrorCase{"EmptyValue",
                              &kWriteNameTool,
                              {"write-name", "S", ""},
                              Raised<po::invalid_option_value>,
                              ""},
                    ErrorCase{"MissingArgument",
                              &kReadNameTool,
                              {"read-name", "A", "-i"},
                              SyntaxError<po::invalid_syntax::missing_parameter>,
                              ""},
                    ErrorCase{"MissingLongArgument",
                              &kWriteNameTool,
                              {"write-name", "S", "--value"},
                              SyntaxError<po::invalid_syntax::missing_parameter>,
                              ""},
                    ErrorCase{"NothingAfterEquals",
                              &kReadNameTool,
                              {"read-name", "--name="},
                              SyntaxError<po::invalid_syntax::empty_adjacent_parameter>,
                              ""},
                    ErrorCase{"SwitchWithArgument",
                              &kReadNameTool,
                              {"read-name", "--quiet=1", "S"},
                              SyntaxError<po::invalid_syntax::extra_parameter>,
                              ""}),
    CaseName);

// Boost's what() fills a placeholder taken from an argument as if it were its
// own. While it does, the arguments reach the message only through
// OptionErrorText; once this fails, the repair and its '%' check can go.
TEST_P(PlaceholderArgumentTest, BoostChangesTheArgumentWhereOptionErrorTextDoesNot)
{
    const auto& c = GetParam();
    // The lambda may hold c by reference because WithRaisedError calls it before returning.
    WithRaisedError(c, [&c](const po::error_with_option_name& error) {
        EXPECT_EQ(OptionErrorText(error), c.correct);
        // A case whose text Boost leaves intact fails here, so this suite can take only arguments
        // that what() alters.
        EXPECT_NE(std::string(error.what()), c.correct)
            << kBoost << " keeps the argument as given now";
    });
}

// what() really runs for these cases, so the choice of placeholder matters: one whose replacement
// contains the same placeholder again, as with the unknown option --%canonical_option%, could keep
// the substitution going forever. HostileArgumentsTest checks that one through RunTool. The texts
// here lack the "error: " prefix and the line end seen there, as OptionErrorText returns the bare
// message.
INSTANTIATE_TEST_SUITE_P(
    ChangedByBoost, PlaceholderArgumentTest,
    testing::Values(
        ErrorCase{"UnknownLong",
                  &kReadNameTool,
                  {"read-name", "--%prefix%"},
                  Raised<po::unknown_option>,
                  "unrecognised option '--%prefix%'"},
        ErrorCase{"UnknownShort",
                  &kReadNameTool,
                  {"read-name", "-%prefix%", "S"},
                  Raised<po::unknown_option>,
                  "unrecognised option '-%prefix%'"},
        ErrorCase{"UnknownHoldingOption",
                  &kReadNameTool,
                  {"read-name", "--%option%x"},
                  Raised<po::unknown_option>,
                  "unrecognised option '--%option%x'"},
        ErrorCase{"Ambiguous",
                  &kWriteNameTool,
                  {"write-name", "S", "1", "--v=%prefix%"},
                  Raised<po::ambiguous_option>,
                  "option '--v=%prefix%' is ambiguous and matches '--value', and '--version'"}),
    CaseName);
