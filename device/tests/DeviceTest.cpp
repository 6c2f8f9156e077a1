// Opening, listing and closing a device.
#include "device/Device.h"

#include "fake/FakeCorvaneM.h"
#include "support/CapturedStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Calls = std::vector<std::string>;

// Resets the fake library before each test and captures what the device prints.
class DeviceTest : public testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    support::CapturedStreams streams;
};

TEST_F(DeviceTest, HoldsPlaceholderHandleUntilOpened)
{
    Device device(DeviceOptions{}, 0);
    // 9999 is the handle a device reports before its first successful open.
    EXPECT_EQ(device.GetHandle(), 9999);
    fake::State().openedHandle = 42;
    ASSERT_EQ(device.Open(), 0);
    EXPECT_EQ(device.GetHandle(), 42);
}

// The listed details come from the fake's handle information, not from the options, which are
// passed to the library as text. A USB connection shows its port number as a pipe and has no
// address line.
TEST_F(DeviceTest, OpenEchoesPassesTextsUnchangedAndListsUsbDevice)
{
    fake::State().openedHandle = 3;
    Device device(DeviceOptions{"CVM_dtOSPREY", "1", "470010001"}, 0);
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(streams.Out(),
              "CVM_OpenS(CVM_dtOSPREY, 1, 470010001, &handle)\n"
              "Handle 3:\n"
              "\tdeviceType: CVM_dtOSPREY\n"
              "\tconnectionType: CVM_ctUSB\n"
              "\tserialNumber: 470010001\n"
              "\tpipe: 1\n");
    EXPECT_EQ(streams.Err(), "");
    // The information query must use the handle that the open just returned, here 3.
    EXPECT_EQ(fake::DeviceCalls(),
              (Calls{"CVM_OpenS(CVM_dtOSPREY, 1, 470010001)", "CVM_GetHandleInfo(3)"}));
}

// The handle information the fake returns and the listing expected after the "Handle 1:" line.
struct ListingCase {
    fake::HandleInfo info;
    const char* listing;
};

class DeviceListingTest : public DeviceTest, public testing::WithParamInterface<ListingCase> {};

// The echo and heading are the same for each case, so the table holds just the part that depends
// on the connection type.
TEST_P(DeviceListingTest, ListsByConnectionKind)
{
    fake::State().info = GetParam().info;
    Device device(DeviceOptions{}, 0);
    ASSERT_EQ(device.Open(), 0);
    EXPECT_EQ(streams.Out(),
              std::string("CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle)\nHandle 1:\n") +
                  GetParam().listing);
}

// The info fields run device type, connection type, serial number, IP number, port and packet
// size. The first two cases expect the same address although their IP numbers differ, because the
// fake's text does not depend on the number. Connection types 0 and 5 must show no address line.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DeviceListingTest,
    testing::Values(
        ListingCase{{9, 3, 470020002, -1073741291, 502, 1040},
                    "\tdeviceType: CVM_dtHARRIER\n\tconnectionType: CVM_ctETHERNET\n"
                    "\tserialNumber: 470020002\n\tIP address: 192.0.2.21\n\tport: 502\n"},
        ListingCase{{3, 2, 5, 0, 7, 0},
                    "\tdeviceType: CVM_dtKESTREL\n\tconnectionType: CVM_ctTCP\n"
                    "\tserialNumber: 5\n\tIP address: 192.0.2.21\n\tport: 7\n"},
        ListingCase{{0, 0, 1, 0, 2, 0},
                    "\tdeviceType: CVM_dtANY\n\tconnectionType: CVM_ctANY\n"
                    "\tserialNumber: 1\n\tport: 2\n"},
        ListingCase{{8, 5, -1, 0, 0, 0},
                    "\tdeviceType: Unknown device type\n"
                    "\tconnectionType: Unknown connection type\n"
                    "\tserialNumber: -1\n\tport: 0\n"}));

// Covers what the listings cannot: that the right number reaches the library. The signed
// -1073741291 must arrive as unsigned 3221226005, which is 192.0.2.21.
TEST_F(DeviceTest, ConvertsTheListedIpNumberWithTheLibrary)
{
    fake::State().info = {9, 3, 470020002, -1073741291, 502, 1040};
    Device device(DeviceOptions{}, 0);
    ASSERT_EQ(device.Open(), 0);
    EXPECT_EQ(fake::DeviceCalls().back(), "CVM_NumberToIP(3221226005)");
}

TEST_F(DeviceTest, FailedIpConversionListsAnEmptyAddress)
{
    fake::State().info = {9, 3, 470020002, 0, 502, 1040};
    // Keeps the fake from writing any text, so the empty address shows that the buffer starts out
    // cleared.
    fake::State().writeIpText = false;
    fake::State().codes["CVM_NumberToIP"] = 1011;
    Device device(DeviceOptions{}, 0);
    // Opening has already succeeded, so a listing problem must not change its result.
    ASSERT_EQ(device.Open(), 0);
    EXPECT_NE(streams.Out().find("\tIP address: \n\tport: 502\n"), std::string::npos)
        << streams.Out();
}

// The open succeeded, so the failed query is a line in the listing on standard output. It is not
// reported on standard error and does not become the return value.
TEST_F(DeviceTest, FailedInformationCallListsOneLineAndOpenStillSucceeds)
{
    fake::State().codes["CVM_GetHandleInfo"] = 1004;
    Device device(DeviceOptions{}, 0);
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(streams.Out(),
              "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle)\n"
              "Handle 1:\n"
              "Could not retrieve device information: 1004\n");
    EXPECT_EQ(streams.Err(), "");
}

// A code for the failed open and the word its report must begin with.
struct OpenFailureCase {
    int code;
    const char* kind;
};

class DeviceOpenFailureTest : public DeviceTest,
                              public testing::WithParamInterface<OpenFailureCase> {};

// The call is echoed before it is made, so it appears on standard output even when it fails.
TEST_P(DeviceOpenFailureTest, ReportsAndReturnsCodeWithoutListing)
{
    const int code = GetParam().code;
    fake::State().codes["CVM_OpenS"] = code;
    Device device(DeviceOptions{}, 0);
    EXPECT_EQ(device.Open(), code);
    EXPECT_EQ(streams.Out(), "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle)\n");
    EXPECT_EQ(streams.Err(), std::string(GetParam().kind) +
                                 " - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) "
                                 "returned: NAME_OF_" +
                                 std::to_string(code) + " (" + std::to_string(code) + ")\n");
    // No information query follows a failed open.
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY)"}));
}

// 200 and 399 are the ends of the warning range. A warning is returned and skips the listing just
// as an error does.
INSTANTIATE_TEST_SUITE_P(Codes, DeviceOpenFailureTest,
                         testing::Values(OpenFailureCase{1003, "error"},
                                         OpenFailureCase{200, "warning"},
                                         OpenFailureCase{399, "warning"},
                                         OpenFailureCase{-1, "error"}));

TEST_F(DeviceTest, QuietOpenAndCloseEchoNothingButStillReportFailures)
{
    fake::State().codes["CVM_Close"] = 1004;
    Device device(DeviceOptions{}, 1);
    EXPECT_EQ(device.Open(), 0);
    EXPECT_EQ(device.Close(), 1004);
    EXPECT_EQ(streams.Out(), "");
    EXPECT_EQ(streams.Err(), "error - CVM_Close(1) returned: NAME_OF_1004 (1004)\n");
    // A quiet open skips the information query too, not just its printing. The lookup of the error
    // name is not among DeviceCalls.
    EXPECT_EQ(fake::DeviceCalls(),
              (Calls{"CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY)", "CVM_Close(1)"}));
}

TEST_F(DeviceTest, CloseEchoesAndKeepsHandle)
{
    fake::State().openedHandle = 12;
    Device device(DeviceOptions{}, 0);
    ASSERT_EQ(device.Open(), 0);
    EXPECT_EQ(device.Close(), 0);
    // Closing leaves the old number in place, so a handle read back after Close does not show
    // whether the device is open.
    EXPECT_EQ(device.GetHandle(), 12);
    EXPECT_EQ(fake::DeviceCalls().back(), "CVM_Close(12)");
    const std::string& out = streams.Out();
    // "CVM_Close(12)\n" is 14 characters long, so this compares the end of the output and ignores
    // the listing before it. Changing the handle's digit count means changing the 14.
    EXPECT_EQ(out.substr(out.size() - 14), "CVM_Close(12)\n");
}
