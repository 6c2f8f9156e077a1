// The call echo, the one-line failure report and the value line.
#include "device/Printer.h"

#include "fake/FakeCorvaneM.h"
#include "support/CapturedStreams.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

// Checks which stream each kind of output goes to and its exact text. A Printer is built from a
// quiet flag and a description of a call; it echoes the description and reports a code on standard
// error, while values go to standard output. The fixture resets the fake library and captures both
// streams, so a test can also prove that the other stream stayed empty.
class PrinterTest : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    support::CapturedStreams streams;
};

TEST_F(PrinterTest, EchoesCallUnlessQuiet)
{
    Printer(0, "CVM_Close(1)").PrintCall();
    // A nonzero first argument means quiet, so this second call must leave no trace.
    Printer(1, "CVM_Close(2)").PrintCall();
    EXPECT_EQ(streams.Out(), "CVM_Close(1)\n");
    EXPECT_EQ(streams.Err(), "");
}

TEST_F(PrinterTest, DescriptionOutlivesCallersText)
{
    auto text = std::make_unique<std::string>("CVM_eReadName(1, SETPOINT, &Value)");
    const Printer printer(0, text->c_str());
    // Frees the caller's text before it is used; the report is right only if the Printer kept its
    // own copy.
    text.reset();
    printer.PrintError(1003);
    EXPECT_EQ(streams.Err(),
              "error - CVM_eReadName(1, SETPOINT, &Value) returned: NAME_OF_1003 (1003)\n");
}

struct ErrorCase {
    int code;
    const char* line;
};

class PrinterErrorTest : public PrinterTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(PrinterErrorTest, ReportsOneLineOnStandardErrorEvenWhenQuiet)
{
    Printer(1, "CVM_Close(4)").PrintError(GetParam().code);
    EXPECT_EQ(streams.Err(), GetParam().line);
    EXPECT_EQ(streams.Out(), "");
}

// Codes 200 to 399 are warnings. The cases sit on both sides of each edge, and a negative code
// counts as an error.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PrinterErrorTest,
    testing::Values(ErrorCase{199, "error - CVM_Close(4) returned: NAME_OF_199 (199)\n"},
                    ErrorCase{200, "warning - CVM_Close(4) returned: NAME_OF_200 (200)\n"},
                    ErrorCase{399, "warning - CVM_Close(4) returned: NAME_OF_399 (399)\n"},
                    ErrorCase{400, "error - CVM_Close(4) returned: NAME_OF_400 (400)\n"},
                    ErrorCase{-3, "error - CVM_Close(4) returned: NAME_OF_-3 (-3)\n"}));

struct ValueCase {
    double value;
    const char* line;
};

class PrinterValueTest : public PrinterTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(PrinterValueTest, PrintsSixSignificantFiguresEvenWhenQuiet)
{
    Printer(1, "").PrintValue(GetParam().value);
    EXPECT_EQ(streams.Out(), GetParam().line);
}

// Six significant figures, not six decimals: 999999 just fits, while 1000000 needs seven digits
// and turns into 1e+06.
INSTANTIATE_TEST_SUITE_P(
    Formats, PrinterValueTest,
    testing::Values(ValueCase{2.5, "2.5\n"}, ValueCase{0.0, "0\n"}, ValueCase{-0.5, "-0.5\n"},
                    ValueCase{0.123456789, "0.123457\n"}, ValueCase{999999.0, "999999\n"},
                    ValueCase{1000000.0, "1e+06\n"}, ValueCase{1.5e-7, "1.5e-07\n"},
                    ValueCase{std::numeric_limits<double>::infinity(), "inf\n"}));
