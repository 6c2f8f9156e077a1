// Code kinds, exit statuses and the type-name tables.
#include "device/Codes.h"
#include "device/TypeNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// Pairs a library code with the process status expected for it. Codes from 0 to 255 pass through
// unchanged; a code like 1003 must give 255, not the 235 that its low eight bits would leave.
struct ExitStatusCase {
    int code;
    int status;
};

class ExitStatusTest : public testing::TestWithParam<ExitStatusCase> {};

TEST_P(ExitStatusTest, MapsCodeToStatus)
{
    EXPECT_EQ(ExitStatusFromCode(GetParam().code), GetParam().status);
}

// Codes that a POSIX status would truncate to 0 or to another code exit with 255.
INSTANTIATE_TEST_SUITE_P(Posix, ExitStatusTest,
                         testing::Values(ExitStatusCase{0, 0}, ExitStatusCase{1, 1},
                                         ExitStatusCase{200, 200}, ExitStatusCase{255, 255},
                                         ExitStatusCase{256, 255}, ExitStatusCase{512, 255},
                                         ExitStatusCase{1024, 255}, ExitStatusCase{1003, 255},
                                         ExitStatusCase{-1, 255}, ExitStatusCase{INT_MIN, 255},
                                         ExitStatusCase{INT_MAX, 255}));

// Checks both edges of the warning range from each side: 199 and 400 fall outside, 200 and 399
// inside. A negative code is not a warning, even when its magnitude lies in the range, as with
// -250.
TEST(CodesTest, WarningsAreTwoHundredToThreeNinetyNine)
{
    EXPECT_FALSE(IsWarningCode(0));
    EXPECT_FALSE(IsWarningCode(199));
    EXPECT_TRUE(IsWarningCode(200));
    EXPECT_TRUE(IsWarningCode(399));
    EXPECT_FALSE(IsWarningCode(400));
    EXPECT_FALSE(IsWarningCode(-250));
}

// Shared by the connection and device tables below; name is the exact text expected.
struct NameCase {
    int code;
    const char* name;
};

class ConnectionTypeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ConnectionTypeNameTest, NamesCode)
{
    // Compares the characters, since two equal literals need not share one address.
    EXPECT_STREQ(ConnectionTypeName(GetParam().code), GetParam().name);
}

// Codes 0 to 4 are the known connection types. The neighbours 5 and -1 must reach the default
// text, so a new type with code 5 would need this table changed.
INSTANTIATE_TEST_SUITE_P(All, ConnectionTypeNameTest,
                         testing::Values(NameCase{0, "CVM_ctANY"}, NameCase{1, "CVM_ctUSB"},
                                         NameCase{2, "CVM_ctTCP"}, NameCase{3, "CVM_ctETHERNET"},
                                         NameCase{4, "CVM_ctWIFI"},
                                         NameCase{5, "Unknown connection type"},
                                         NameCase{-1, "Unknown connection type"}));

class DeviceTypeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DeviceTypeNameTest, NamesCode)
{
    EXPECT_STREQ(DeviceTypeName(GetParam().code), GetParam().name);
}

// Device codes have gaps, so the unknown cases include 1 and 8, which lie between known codes, as
// well as a negative one. A switch suits them better than an array indexed by code would.
INSTANTIATE_TEST_SUITE_P(All, DeviceTypeNameTest,
                         testing::Values(NameCase{0, "CVM_dtANY"}, NameCase{3, "CVM_dtKESTREL"},
                                         NameCase{6, "CVM_dtMERLIN"}, NameCase{7, "CVM_dtOSPREY"},
                                         NameCase{9, "CVM_dtHARRIER"}, NameCase{200, "CVM_dtWREN"},
                                         NameCase{1000, "CVM_dtHERON_HUB"},
                                         NameCase{1, "Unknown device type"},
                                         NameCase{8, "Unknown device type"},
                                         NameCase{-7, "Unknown device type"}));

TEST(TypeNamesTest, NetworkConnectionsAreTcpEthernetAndWifi)
{
    // Runs one step past the known codes 0 to 4 at the low end and two at the high end. The
    // streamed code names the failing pass.
    for (int code = -1; code <= 6; ++code) {
        EXPECT_EQ(IsNetworkConnection(code), code >= 2 && code <= 4) << code;
    }
}
