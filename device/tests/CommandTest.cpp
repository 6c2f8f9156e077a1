// The register commands and the list that runs them.
#include "device/CommandList.h"
#include "device/ReadNameCommand.h"
#include "device/WriteNameCommand.h"

#include "fake/FakeCorvaneM.h"
#include "support/CapturedStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Calls = std::vector<std::string>;

// Gives each test a quiet device that is already open with handle 5 and a fake library with no
// recorded calls.
class CommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        // Must be set before Open, which takes its handle from here.
        fake::State().openedHandle = 5;
        device.Open();
        // Clears the recorded open call and the presets, so tests see just the calls their
        // commands make. The device keeps handle 5, which it holds itself.
        fake::Reset();
    }
    // Declared before the device, so it is constructed first and destroyed last.
    support::CapturedStreams streams;
    Device device{DeviceOptions{}, 1};
};

// One value with its two expected texts: echo is the command's stream output, rounded to six
// significant digits, and passed is what the fake library recorded.
struct WriteCase {
    double value;
    const char* echo;
    const char* passed;
};

class WriteNameTest : public CommandTest, public testing::WithParamInterface<WriteCase> {};

// Shows that rounding affects the echo alone: 3.14159265 is echoed as 3.14159 but reaches the
// library as 3.1415926500000002.
TEST_P(WriteNameTest, EchoesInDefaultFormatAndWritesFullValue)
{
    WriteNameCommand command(device, "SETPOINT", GetParam().value, 0);
    EXPECT_EQ(command.Execute(), 0);
    EXPECT_EQ(streams.Out(), std::string("CVM_eWriteName(5, SETPOINT, ") + GetParam().echo + ")\n");
    EXPECT_EQ(fake::DeviceCalls(),
              (Calls{std::string("CVM_eWriteName(5, SETPOINT, ") + GetParam().passed + ")"}));
}

INSTANTIATE_TEST_SUITE_P(Values, WriteNameTest,
                         testing::Values(WriteCase{2.5, "2.5", "2.5"},
                                         WriteCase{-0.5, "-0.5", "-0.5"},
                                         WriteCase{3.14159265, "3.14159", "3.1415926500000002"},
                                         WriteCase{1e6, "1e+06", "1000000"},
                                         WriteCase{0.0, "0", "0"}));

TEST_F(CommandTest, FailedWriteReportsAndReturnsCode)
{
    fake::State().codes["CVM_eWriteName"] = 1006;
    // Quiet is 1, yet the failure must still appear on standard error.
    WriteNameCommand command(device, "SERIAL_NUMBER", 1.0, 1);
    EXPECT_EQ(command.Execute(), 1006);
    EXPECT_EQ(streams.Out(), "");
    EXPECT_EQ(streams.Err(),
              "error - CVM_eWriteName(5, SERIAL_NUMBER, 1) returned: NAME_OF_1006 (1006)\n");
}

TEST_F(CommandTest, ReadEchoesThenPrintsValue)
{
    // Prints as 0.123457, since the default stream format keeps six significant digits.
    fake::State().readValue = 0.123456789;
    ReadNameCommand command(device, "SETPOINT", 0);
    EXPECT_EQ(command.Execute(), 0);
    EXPECT_EQ(streams.Out(), "CVM_eReadName(5, SETPOINT, &Value)\n0.123457\n");
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_eReadName(5, SETPOINT)"}));
}

TEST_F(CommandTest, QuietReadPrintsOnlyValue)
{
    fake::State().readValue = -2;
    ReadNameCommand command(device, "SETPOINT", 1);
    EXPECT_EQ(command.Execute(), 0);
    EXPECT_EQ(streams.Out(), "-2\n");
}

TEST_F(CommandTest, FailedReadPrintsNoValue)
{
    fake::State().codes["CVM_eReadName"] = 250;
    // A value is preset so that printing it after the failed read would show up in the output.
    fake::State().readValue = 9;
    ReadNameCommand command(device, "SETPOINT", 0);
    // 250 is a warning code, but the command treats any nonzero code as a failed read; just the
    // word in the report differs.
    EXPECT_EQ(command.Execute(), 250);
    EXPECT_EQ(streams.Out(), "CVM_eReadName(5, SETPOINT, &Value)\n");
    EXPECT_EQ(streams.Err(),
              "warning - CVM_eReadName(5, SETPOINT, &Value) returned: NAME_OF_250 (250)\n");
}

// The command copies the handle in its constructor, so reopening the device as 77 leaves it using
// 5.
TEST_F(CommandTest, HandleIsTheDevicesWhenCommandWasMade)
{
    ReadNameCommand command(device, "SETPOINT", 1);
    fake::State().openedHandle = 77;
    device.Open();
    ASSERT_EQ(device.GetHandle(), 77);
    // Drops the second open from the record, leaving the read as the one call to compare.
    fake::Reset();
    command.Execute();
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_eReadName(5, SETPOINT)"}));
}

TEST_F(CommandTest, ListStopsAtFirstFailureAndReturnsItsCode)
{
    fake::State().codes["CVM_eWriteName"] = 1005;
    CommandList list;
    list.Add(std::make_unique<WriteNameCommand>(device, "NOPE", 1.0, 1));
    list.Add(std::make_unique<ReadNameCommand>(device, "SETPOINT", 1));
    EXPECT_EQ(list.Run(), 1005);
    // The read after the failed write must not reach the library.
    EXPECT_EQ(fake::DeviceCalls(), (Calls{"CVM_eWriteName(5, NOPE, 1)"}));
}

TEST_F(CommandTest, ListRunsEveryCommandInOrder)
{
    CommandList list;
    list.Add(std::make_unique<WriteNameCommand>(device, "SETPOINT", 4.0, 1));
    list.Add(std::make_unique<ReadNameCommand>(device, "SETPOINT", 1));
    EXPECT_EQ(list.Run(), 0);
    // The write comes first, so the order of Add calls is the order of execution.
    EXPECT_EQ(fake::DeviceCalls(),
              (Calls{"CVM_eWriteName(5, SETPOINT, 4)", "CVM_eReadName(5, SETPOINT)"}));
}

TEST_F(CommandTest, EmptyListSucceeds)
{
    // With no commands to fail, the result is the success code 0.
    EXPECT_EQ(CommandList{}.Run(), 0);
}
