// The programs themselves given the longest argument the kernel passes on
// (128 KiB less the terminating NUL): one failure line and a status.
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kLongestName(128 * 1024 - 1, 'N');
// The library's line before the tool's: a name this long is not quoted back.
const std::string kNoSuchNameHint =
    "hint: no register of that name in the built-in map (CVM_REGISTER_MAP is not set); names are "
    "case-sensitive\n";

}  // namespace

class HostileRunTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::UnderWine()) {
            GTEST_SKIP() << "a Windows command line holds at most 32767 characters";
        }
    }
};

TEST_F(HostileRunTest, LongestNameIsOneFailureLine)
{
    const auto run = e2e::RunProgram(e2e::kReadName, {"-q", kLongestName});
    // Compared as booleans first so a mismatch does not print 128 KiB.
    EXPECT_TRUE(run.err == kNoSuchNameHint + "error - CVM_eReadName(1, " + kLongestName +
                               ", &Value) returned: CVM_INVALID_NAME (1005)\n")
        << run.err.substr(0, 200);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 255);
}

TEST_F(HostileRunTest, LongestNameIsEchoedWhole)
{
    const auto run = e2e::RunProgram(e2e::kWriteName, {kLongestName, "1"});
    const std::string call = "CVM_eWriteName(1, " + kLongestName + ", 1)";
    EXPECT_TRUE(run.both ==
                "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle)\nHandle 1:\n"
                "\tdeviceType: CVM_dtOSPREY\n\tconnectionType: CVM_ctUSB\n"
                "\tserialNumber: 470010001\n\tpipe: 1\n" +
                    call + "\n" + kNoSuchNameHint + "error - " + call +
                    " returned: CVM_INVALID_NAME (1005)\n" + "CVM_Close(1)\n")
        << run.both.substr(0, 200);
    EXPECT_EQ(run.status, 255);
}
