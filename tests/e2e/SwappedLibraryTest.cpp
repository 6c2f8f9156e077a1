// The programs bind CorvaneM at load time: another libCorvaneM.so found first
// on LD_LIBRARY_PATH answers in place of the stand-in, with no rebuild.
#include "RunProgram.h"

#include "support/Process.h"

#include <gtest/gtest.h>

TEST(SwappedLibraryTest, ProgramsUseTheLibraryTheLoaderFinds)
{
    if (e2e::UnderWine()) {
        GTEST_SKIP() << "the Windows loader finds CorvaneM.dll by its own search order";
    }
    support::ProcessOptions options;
    options.environment["LD_LIBRARY_PATH"] = OTHER_LIBRARY_DIR;
    const auto read = support::RunProcess({e2e::kReadName, "SETPOINT"}, options);
    EXPECT_EQ(read.out,
              "CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle)\n"
              "Handle 7:\n\tdeviceType: CVM_dtMERLIN\n\tconnectionType: CVM_ctUSB\n"
              "\tserialNumber: 123\n\tpipe: 2\n"
              "CVM_eReadName(7, SETPOINT, &Value)\n42\nCVM_Close(7)\n");
    EXPECT_EQ(read.err, "");
    EXPECT_EQ(read.status, 0);

    const auto write = support::RunProcess({e2e::kWriteName, "-q", "SETPOINT", "1"}, options);
    EXPECT_EQ(write.out + write.err, "");
    EXPECT_EQ(write.status, 0);
}
