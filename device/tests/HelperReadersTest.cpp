// The one-line readers, the device information printout, logging, IPv4
// parsing and the tolerance comparison.
#include "device/Helpers.h"

#include "HelperTesting.h"
#include "fake/FakeCorvaneM.h"
#include "support/CapturedStdout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Calls = std::vector<std::string>;
using helpers_testing::ClosingLines;
using helpers_testing::PrepareChild;
using helpers_testing::Printed;
using testing::ExitedWithCode;

namespace {
// Common start of the printout's last line; each case appends its own number and " bytes.\n".
// Being a std::string, it lets the neighbouring literals be joined with +.
const std::string kMaxBytesLine =
    "The maximum number of bytes you can send to or receive from this device in one packet is ";
}  // namespace

class HelperReaderTest : public testing::Test {
protected:
    // The fake's state is global, so codes, values and recorded calls from an earlier test would
    // otherwise leak into this one.
    void SetUp() override { fake::Reset(); }
    support::CapturedStdout out;
};

TEST_F(HelperReaderTest, ReadFailureLineNamesLabelAndCode)
{
    ReportReadFailure(1003, "SETPOINT");
    EXPECT_EQ(out.Text(), "Could not read SETPOINT. Error was NAME_OF_1003 (1003)\n");
}

TEST_F(HelperReaderTest, NamedValuePrintsNameAndValue)
{
    // The value is printed with six decimals, hence -12.250000. The recorded call also proves that
    // the handle and the register name are passed on unchanged.
    fake::State().readValue = -12.25;
    ShowNamedValue(4, "SETPOINT");
    EXPECT_EQ(out.Text(), "SETPOINT: -12.250000\n");
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_eReadName(4, SETPOINT)"}));
}

TEST_F(HelperReaderTest, AddressValuePrintsLabelAndValue)
{
    // Seven decimals go in and six come out, so the last digit is rounded: 3.1415926 becomes
    // 3.141593. The label is only for the printout and does not appear in the library call.
    fake::State().readValue = 3.1415926;
    ShowAddressValue(4, "Input 0", 1000, 3);
    EXPECT_EQ(out.Text(), "Input 0: 3.141593\n");
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_eReadAddress(4, 1000, 3)"}));
}

// One reader to run against a failing library. `function` serves both as the key under which the
// fake looks up its code and as the prefix of the recorded call; `read` must use the label LABEL,
// which the expected line contains.
struct ReadFailureCase {
    const char* name;
    const char* function;
    std::function<void()> read;
};

class ReaderFailureTest : public HelperReaderTest,
                          public testing::WithParamInterface<ReadFailureCase> {};

// Any nonzero code, a warning too, means nothing was read: one line, and on.
TEST_P(ReaderFailureTest, FailedReadPrintsOneLineAndReturns)
{
    // An error, a warning and a negative code must all give the same wording; a read has no
    // separate warning form that goes on to print a value.
    for (const int code : {1003, 250, -4}) {
        // Clears the call of the previous code, as the check below expects exactly one call per
        // round.
        fake::Reset();
        fake::State().codes[GetParam().function] = code;
        // A new capture for each round, so that the text compared holds the line of this code
        // alone.
        const support::CapturedStdout lines;
        GetParam().read();
        EXPECT_EQ(lines.Text(), "Could not read LABEL. Error was NAME_OF_" + std::to_string(code) +
                                    " (" + std::to_string(code) + ")\n");
        // One call means that ShowNamedIPv4 stops before converting a number it never got. ASSERT,
        // because the next line indexes the first element.
        ASSERT_EQ(fake::DeviceCalls().size(), 1u);
        EXPECT_EQ(fake::DeviceCalls()[0].rfind(GetParam().function, 0), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderFailureTest,
    testing::Values(
        ReadFailureCase{"NamedValue", "CVM_eReadName", [] { ShowNamedValue(1, "LABEL"); }},
        ReadFailureCase{"AddressValue", "CVM_eReadAddress",
                        [] { ShowAddressValue(1, "LABEL", 6, 0); }},
        ReadFailureCase{"NamedIPv4", "CVM_eReadName", [] { ShowNamedIPv4(1, "LABEL"); }},
        ReadFailureCase{"MacAt", "CVM_eAddresses", [] { ShowMacAt(1, "LABEL", 60); }}),
    [](const testing::TestParamInfo<ReadFailureCase>& info) { return info.param.name; });

TEST_F(HelperReaderTest, NamedIPv4PrintsTheDottedText)
{
    // 3221226005 is 0xC0000215, whose bytes 192, 0, 2 and 21 are the address. The fake's text does
    // not depend on the number, so the call list is what proves the right number was passed.
    fake::State().readValue = 3221226005.0;
    ShowNamedIPv4(2, "ETHERNET_IP");
    EXPECT_EQ(out.Text(), "ETHERNET_IP: 192.0.2.21\n");
    EXPECT_EQ(fake::DeviceCalls(),
              (Calls{"CVM_eReadName(2, ETHERNET_IP)", "CVM_NumberToIP(3221226005)"}));
}

TEST_F(HelperReaderTest, NamedIPv4ConversionWarningIsReportedAndTheAddressStillShown)
{
    // The fake still writes its address text with this code, because writeIpText is a separate
    // switch. The warning line must come before the address line.
    fake::State().codes["CVM_NumberToIP"] = 210;
    ShowNamedIPv4(2, "ETHERNET_IP");
    EXPECT_EQ(out.Text(),
              "Converting ip from device to a string warning: NAME_OF_210 (210)\n"
              "ETHERNET_IP: 192.0.2.21\n");
}

TEST(HelperReaderDeathTest, NamedIPv4ConversionErrorEndsTheProcess)
{
    // Set up before EXPECT_EXIT so that the child, where the statement runs, has this state too.
    // The newline given to PrepareChild answers the "Press enter" prompt. The exit status is 255,
    // not 243, the low byte of 1011: a code too large for a status is not simply cut off.
    fake::Reset();
    fake::State().codes["CVM_NumberToIP"] = 1011;
    EXPECT_EXIT(
        {
            PrepareChild("\n");
            ShowNamedIPv4(2, "ETHERNET_IP");
        },
        ExitedWithCode(255),
        Printed("fake: CVM_eReadName(2, ETHERNET_IP)\n"
                "fake: CVM_NumberToIP(0)\n"
                "Converting ip from device to a string error: NAME_OF_1011 (1011)\n" +
                ClosingLines()));
}

// A value as the device library delivers it, and the unsigned 32-bit number expected from it.
struct LowBitsCase {
    double value;
    unsigned int number;
};

class DeviceNumberTest : public HelperReaderTest,
                         public testing::WithParamInterface<LowBitsCase> {};

// A register's double becomes the low 32 bits of its truncated value; what has
// no integer value becomes 0.
TEST_P(DeviceNumberTest, NamedIPv4PassesLowBitsOfTruncatedValue)
{
    // The last recorded call is the conversion, so its argument shows what the double was turned
    // into.
    fake::State().readValue = GetParam().value;
    ShowNamedIPv4(1, "IP");
    EXPECT_EQ(fake::DeviceCalls().back(),
              "CVM_NumberToIP(" + std::to_string(GetParam().number) + ")");
}

TEST_P(DeviceNumberTest, MacAtPrintsTheSameBitsInHex)
{
    // Only the first of the eight values is given; the other seven print as 00. The format's 2 is
    // a minimum width, so 4294967295 appears as ffffffff rather than being cut to one byte.
    fake::State().addressValues = {GetParam().value};
    ShowMacAt(1, "MAC", 60);
    char first[16];
    std::snprintf(first, sizeof first, "%02x", GetParam().number);
    EXPECT_EQ(out.Text(), "MAC: " + std::string(first) + ":00:00:00:00:00:00:00\n");
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// 3298534883335 is 3 x 2^40 + 7, so its low bits give 7; -3.9 is truncated to -3, which is
// 4294967293 unsigned. -2^63 still fits a signed 64-bit integer and its low bits are 0, while 2^63
// does not fit. 1e19 has nonzero low 32 bits, so its 0 shows that values beyond that range are
// replaced, not masked.
INSTANTIATE_TEST_SUITE_P(
    Values, DeviceNumberTest,
    testing::Values(LowBitsCase{4294967295.0, 4294967295u}, LowBitsCase{3.9, 3u},
                    LowBitsCase{0.0, 0u}, LowBitsCase{-0.5, 0u}, LowBitsCase{-1.0, 4294967295u},
                    LowBitsCase{-3.9, 4294967293u}, LowBitsCase{4294967296.0, 0u},
                    LowBitsCase{4294967297.0, 1u}, LowBitsCase{3298534883335.0, 7u},
                    LowBitsCase{-1099511627777.0, 4294967295u},
                    LowBitsCase{-9223372036854775808.0, 0u}, LowBitsCase{9223372036854775808.0, 0u},
                    LowBitsCase{1e19, 0u}, LowBitsCase{-1e19, 0u}, LowBitsCase{kInfinity, 0u},
                    LowBitsCase{-kInfinity, 0u},
                    LowBitsCase{std::numeric_limits<double>::quiet_NaN(), 0u}));

TEST_F(HelperReaderTest, MacAtReadsEightByteValuesInOneCall)
{
    // Values are not limited to a byte: 256 prints as 100 and -1 as ffffffff, while 3.9 is
    // truncated to 03. A single call asks for all eight values from address 60 on.
    fake::State().addressValues = {0, 0x1a, 0x2b, 255, 256, 3.9, -1, 5};
    ShowMacAt(3, "MAC", 60);
    EXPECT_EQ(out.Text(), "MAC: 00:1a:2b:ff:100:03:ffffffff:05\n");
    EXPECT_EQ(fake::DeviceCalls(),
              (Calls{"CVM_eAddresses(3, 1, {60, 99, 0, 8}, errorAddress=-2)"}));
}

TEST_F(HelperReaderTest, ContinuousLogWritesModeThenLevel)
{
    // Success prints nothing. The mode is always 2 here, and the level is the caller's number,
    // passed with its fraction.
    StartContinuousLog(3.5);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_WriteLibraryConfigS(CVM_LOG_MODE, 2)",
                                          "CVM_WriteLibraryConfigS(CVM_LOG_LEVEL, 3.5)"}));
}

TEST_F(HelperReaderTest, ContinuousLogReportsWarningsOfBothWritesAndGoesOn)
{
    // The code is stored by function name, so both writes get it. Two recorded calls prove that a
    // warning on the mode does not skip the level.
    fake::State().codes["CVM_WriteLibraryConfigS"] = 230;
    StartContinuousLog(1.0);
    EXPECT_EQ(out.Text(),
              "Setting log mode to continuous warning: NAME_OF_230 (230)\n"
              "Setting log level warning: NAME_OF_230 (230)\n");
    EXPECT_EQ(fake::DeviceCalls().size(), 2u);
}

TEST(HelperReaderDeathTest, ContinuousLogErrorEndsBeforeTheLevelIsWritten)
{
    fake::Reset();
    // The expected printout holds only the CVM_LOG_MODE call before the closing lines; a
    // CVM_LOG_LEVEL call would make the exact match fail.
    fake::State().codes["CVM_WriteLibraryConfigS"] = 1020;
    EXPECT_EXIT(
        {
            PrepareChild("\n");
            StartContinuousLog(1.0);
        },
        ExitedWithCode(255),
        Printed("fake: CVM_WriteLibraryConfigS(CVM_LOG_MODE, 2)\n"
                "Setting log mode to continuous error: NAME_OF_1020 (1020)\n" +
                ClosingLines()));
}

TEST_F(HelperReaderTest, ParseIPv4ReturnsTheLibrarysNumber)
{
    // The result is a signed int with the same 32 bits: 3221226005 - 4294967296 = -1073741291.
    fake::State().ipNumber = 3221226005u;
    EXPECT_EQ(ParseIPv4("192.0.2.21"), -1073741291);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_IPToNumber(192.0.2.21)"}));
}

TEST(HelperReaderDeathTest, ParseIPv4RejectedTextEndsTheProcess)
{
    fake::Reset();
    // The code set here causes the rejection, not the text, which is only repeated in the report.
    // Since 6 fits an exit status, the process ends with 6 itself, unlike the larger codes that
    // end with 255.
    fake::State().codes["CVM_IPToNumber"] = 6;
    EXPECT_EXIT(
        {
            PrepareChild("\n");
            ParseIPv4("300.1.2.3");
        },
        ExitedWithCode(6),
        Printed("fake: CVM_IPToNumber(300.1.2.3)\n"
                "CVM_IPToNumber - 300.1.2.3 error: NAME_OF_6 (6)\n" +
                ClosingLines()));
}

// Two values, a tolerance and the int expected back: 1 for within, 0 for not.
struct ToleranceCase {
    double a;
    double b;
    double tolerance;
    int within;
};

class WithinToleranceTest : public testing::TestWithParam<ToleranceCase> {};

TEST_P(WithinToleranceTest, ComparesStrictlyBothWays)
{
    const auto& c = GetParam();
    EXPECT_EQ(WithinTolerance(c.a, c.b, c.tolerance), c.within)
        << c.a << " " << c.b << " " << c.tolerance;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 1.0 and 1.5 differ by exactly 0.5 in binary, so a tolerance of 0.5 gives 0 in either order, and
// equal values with tolerance 0 also give 0. Any NaN gives 0, as does infinity against itself,
// since their difference is NaN. An infinite tolerance accepts a finite difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithinToleranceTest,
    testing::Values(ToleranceCase{1.0, 1.0, 0.0, 0}, ToleranceCase{1.0, 1.05, 0.1, 1},
                    ToleranceCase{1.05, 1.0, 0.1, 1}, ToleranceCase{1.0, 1.5, 0.5, 0},
                    ToleranceCase{1.5, 1.0, 0.5, 0}, ToleranceCase{1.0, 1.25, 0.5, 1},
                    ToleranceCase{-2.0, 2.0, 5.0, 1}, ToleranceCase{1.0, 1.0, -0.1, 0},
                    ToleranceCase{kNaN, 1.0, 1.0, 0}, ToleranceCase{1.0, kNaN, 1.0, 0},
                    ToleranceCase{1.0, 1.0, kNaN, 0}, ToleranceCase{kInfinity, kInfinity, 1.0, 0},
                    ToleranceCase{1.0, 2.0, kInfinity, 1}));

// `info` lists device type, connection type, serial number, IP number, port and packet size in
// that order; `printout` is the whole text expected for it.
struct DeviceInfoCase {
    const char* name;
    fake::HandleInfo info;
    std::string printout;
};

class ShowDeviceInfoTest : public HelperReaderTest,
                           public testing::WithParamInterface<DeviceInfoCase> {};

TEST_P(ShowDeviceInfoTest, PrintsOneLinePerItem)
{
    const auto& i = GetParam().info;
    ShowDeviceInfo(i.deviceType, i.connectionType, i.serialNumber, i.ipAddress, i.port,
                   i.maxBytesPerPacket);
    EXPECT_EQ(out.Text(), GetParam().printout);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ShowDeviceInfoTest,
    testing::Values(DeviceInfoCase{"Usb",
                                   {7, 1, 470010001, 0, 1, 64},
                                   "deviceType: CVM_dtOSPREY\nconnectionType: CVM_ctUSB\n"
                                   "serialNumber: 470010001\npipe: 1\n" +
                                       kMaxBytesLine + "64 bytes.\n"},
                    DeviceInfoCase{"Ethernet",
                                   {9, 3, 470020002, -1073741291, 502, 1040},
                                   "deviceType: CVM_dtHARRIER\nconnectionType: CVM_ctETHERNET\n"
                                   "serialNumber: 470020002\nIP address: 192.0.2.21\nport: 502\n" +
                                       kMaxBytesLine + "1040 bytes.\n"},
                    DeviceInfoCase{"Wifi",
                                   {200, 4, 5, 0, 7, 0},
                                   "deviceType: CVM_dtWREN\nconnectionType: CVM_ctWIFI\n"
                                   "serialNumber: 5\nIP address: 192.0.2.21\nport: 7\n" +
                                       kMaxBytesLine + "0 bytes.\n"},
                    DeviceInfoCase{"Any",
                                   {0, 0, 1, 0, 2, 0},
                                   "deviceType: CVM_dtANY\nconnectionType: CVM_ctANY\n"
                                   "serialNumber: 1\nport: 2\n" +
                                       kMaxBytesLine + "0 bytes.\n"},
                    DeviceInfoCase{"Unknown",
                                   {8, 5, -1, 0, 0, -3},
                                   "deviceType: Unknown device type\n"
                                   "connectionType: Unknown connection type\n"
                                   "serialNumber: -1\nport: 0\n" +
                                       kMaxBytesLine + "-3 bytes.\n"}),
    [](const testing::TestParamInfo<DeviceInfoCase>& info) { return info.param.name; });

TEST_F(HelperReaderTest, DeviceInfoConvertsTheIpNumberWithTheLibrary)
{
    // Connection type 2 gets an address conversion too. The signed number reaches the library as
    // unsigned: -1073741291 + 4294967296 = 3221226005.
    ShowDeviceInfo(9, 2, 1, -1073741291, 502, 1040);
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_NumberToIP(3221226005)"}));
}

TEST_F(HelperReaderTest, DeviceInfoShowsAnEmptyAddressWhenConversionFails)
{
    // With no text written, the address must come out empty rather than as leftover memory. Unlike
    // ShowNamedIPv4, this printout neither reports code 1011 nor ends the process.
    fake::State().writeIpText = false;
    fake::State().codes["CVM_NumberToIP"] = 1011;
    ShowDeviceInfo(9, 3, 1, 0, 502, 1040);
    EXPECT_EQ(out.Text(),
              "deviceType: CVM_dtHARRIER\nconnectionType: CVM_ctETHERNET\n"
              "serialNumber: 1\nIP address: \nport: 502\n" +
                  kMaxBytesLine + "1040 bytes.\n");
}

TEST_F(HelperReaderTest, DeviceInfoFromHandleShowsWhatTheLibraryReports)
{
    fake::State().info = {7, 1, 470010001, 0, 1, 64};
    PrintDeviceInfoFromHandle(5);
    EXPECT_EQ(out.Text(),
              "deviceType: CVM_dtOSPREY\nconnectionType: CVM_ctUSB\n"
              "serialNumber: 470010001\npipe: 1\n" +
                  kMaxBytesLine + "64 bytes.\n");
    // A USB device has no address to convert, so fetching the handle's information is the only
    // library call.
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_GetHandleInfo(5)"}));
}

TEST_F(HelperReaderTest, DeviceInfoFromHandleReportsAWarningAndStillPrints)
{
    // The fake writes nothing on a nonzero code, so the values stay zero.
    fake::State().codes["CVM_GetHandleInfo"] = 201;
    // Zero values select the "ANY" names and the plain port line, with no IP address line, after
    // the warning.
    PrintDeviceInfoFromHandle(5);
    EXPECT_EQ(out.Text(),
              "PrintDeviceInfoFromHandle (CVM_GetHandleInfo) warning: NAME_OF_201 "
              "(201)\ndeviceType: CVM_dtANY\nconnectionType: CVM_ctANY\n"
              "serialNumber: 0\nport: 0\n" +
                  kMaxBytesLine + "0 bytes.\n");
}

TEST(HelperReaderDeathTest, DeviceInfoFromHandleErrorEndsTheProcess)
{
    fake::Reset();
    fake::State().codes["CVM_GetHandleInfo"] = 1004;
    // Standard input is empty here, so the prompt must also accept end of input; if it kept
    // waiting, the child's alarm would end it and the test would fail.
    EXPECT_EXIT(
        {
            PrepareChild("");
            PrintDeviceInfoFromHandle(5);
        },
        ExitedWithCode(255),
        Printed("fake: CVM_GetHandleInfo(5)\n"
                "PrintDeviceInfoFromHandle (CVM_GetHandleInfo) error: NAME_OF_1004 (1004)\n" +
                ClosingLines()));
}
