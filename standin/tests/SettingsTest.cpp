// What the environment sets, read as the library reads it (the state
// folder's choice is in StateFolderTest.cpp).
#include "Settings.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using namespace corvane_sim;

using Environment = std::map<std::string, std::string>;

Settings Read(const Environment& environment)
{
    return ReadSettings([&](const char* name) -> const char* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : it->second.c_str();
    });
}

struct TimeoutCase {
    std::optional<std::string> text;
    int expectedMs;
};

std::ostream& operator<<(std::ostream& os, const TimeoutCase& c)
{
    return os << (c.text ? '"' + *c.text + '"' : "unset");
}

class TcpTimeoutVariable : public ::testing::TestWithParam<TimeoutCase> {};

// The number the setting itself takes, written as the C locale writes
// one; anything else leaves the default, 3000.
TEST_P(TcpTimeoutVariable, TakesTheSettingsNumbersOnly)
{
    Environment environment;
    if (GetParam().text) {
        environment["CVM_TCP_TIMEOUT_MS"] = *GetParam().text;
    }
    EXPECT_EQ(Read(environment).library.tcpTimeoutMs, GetParam().expectedMs);
}

INSTANTIATE_TEST_SUITE_P(Texts, TcpTimeoutVariable,
                         ::testing::Values(TimeoutCase{std::nullopt, 3000},
                                           TimeoutCase{"2000", 2000}, TimeoutCase{"1", 1},
                                           TimeoutCase{"600000", 600000},
                                           TimeoutCase{"0002000", 2000}, TimeoutCase{"2e3", 2000},
                                           TimeoutCase{"2000.0", 2000}, TimeoutCase{"0", 3000},
                                           TimeoutCase{"600001", 3000},
                                           TimeoutCase{"99999999999", 3000},
                                           TimeoutCase{"2000.5", 3000}, TimeoutCase{"", 3000},
                                           TimeoutCase{"-2000", 3000}, TimeoutCase{"2,5e3", 3000},
                                           TimeoutCase{"2000ms", 3000}, TimeoutCase{"2000 ", 3000},
                                           TimeoutCase{"nan", 3000}, TimeoutCase{"inf", 3000}));

TEST(Settings, SerialPortsAreRS485OnlyWhenTheVariableIsOne)
{
    EXPECT_FALSE(Read({}).library.serialRs485);
    EXPECT_TRUE(Read({{"CVM_SERIAL_RS485", "1"}}).library.serialRs485);
    for (const char* other : {"0", "", "yes", "01", " 1", "true"}) {
        EXPECT_FALSE(Read({{"CVM_SERIAL_RS485", other}}).library.serialRs485)
            << '"' << other << '"';
    }
}

TEST(Settings, AnEchoingAdapterOnlyWhenTheVariableIsOne)
{
    EXPECT_FALSE(Read({}).library.serialEcho);
    EXPECT_TRUE(Read({{"CVM_SERIAL_ECHO", "1"}}).library.serialEcho);
    for (const char* other : {"0", "", "yes", "01", "1 "}) {
        EXPECT_FALSE(Read({{"CVM_SERIAL_ECHO", other}}).library.serialEcho) << '"' << other << '"';
    }
}

// The line's waits: whole numbers as the timeout takes them, each within
// its range; anything else leaves the default.
struct LineSettingCase {
    const char* variable;
    std::optional<std::string> text;
    std::optional<int> expected;  // nothing: no gap set (the line's own)
};

std::ostream& operator<<(std::ostream& os, const LineSettingCase& c)
{
    return os << c.variable << "=" << (c.text ? '"' + *c.text + '"' : "unset");
}

std::optional<int> LineSetting(const LibrarySettings& s, const std::string& variable)
{
    if (variable == "CVM_MODBUS_GAP_MS") {
        return s.lineGapMs;
    }
    if (variable == "CVM_MODBUS_CONNECT_PAUSE_MS") {
        return s.connectPauseMs;
    }
    if (variable == "CVM_MODBUS_BUSY_RETRIES") {
        return s.busyRetries;
    }
    return s.busyWaitMs;
}

class LineSettingVariable : public ::testing::TestWithParam<LineSettingCase> {};

TEST_P(LineSettingVariable, TakesWholeNumbersInItsRangeOnly)
{
    Environment environment;
    if (GetParam().text) {
        environment[GetParam().variable] = *GetParam().text;
    }
    EXPECT_EQ(LineSetting(Read(environment).library, GetParam().variable), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineSettingVariable,
    ::testing::Values(LineSettingCase{"CVM_MODBUS_GAP_MS", std::nullopt, std::nullopt},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "50", 50},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "0", 0},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "60000", 60000},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "5e1", 50},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "60001", std::nullopt},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "-1", std::nullopt},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "2.5", std::nullopt},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "", std::nullopt},
                      LineSettingCase{"CVM_MODBUS_GAP_MS", "50ms", std::nullopt},
                      LineSettingCase{"CVM_MODBUS_CONNECT_PAUSE_MS", std::nullopt, 0},
                      LineSettingCase{"CVM_MODBUS_CONNECT_PAUSE_MS", "1500", 1500},
                      LineSettingCase{"CVM_MODBUS_CONNECT_PAUSE_MS", "60001", 0},
                      LineSettingCase{"CVM_MODBUS_CONNECT_PAUSE_MS", "nan", 0},
                      LineSettingCase{"CVM_MODBUS_BUSY_RETRIES", std::nullopt, 3},
                      LineSettingCase{"CVM_MODBUS_BUSY_RETRIES", "0", 0},
                      LineSettingCase{"CVM_MODBUS_BUSY_RETRIES", "10", 10},
                      LineSettingCase{"CVM_MODBUS_BUSY_RETRIES", "11", 3},
                      LineSettingCase{"CVM_MODBUS_BUSY_RETRIES", "two", 3},
                      LineSettingCase{"CVM_MODBUS_BUSY_WAIT_MS", std::nullopt, 100},
                      LineSettingCase{"CVM_MODBUS_BUSY_WAIT_MS", "0", 0},
                      LineSettingCase{"CVM_MODBUS_BUSY_WAIT_MS", "250", 250},
                      LineSettingCase{"CVM_MODBUS_BUSY_WAIT_MS", "-250", 100},
                      LineSettingCase{"CVM_MODBUS_BUSY_WAIT_MS", "inf", 100}));

TEST(Settings, RegisterMapIsThePathGivenOrEmpty)
{
    EXPECT_EQ(Read({}).library.registerMap, "");
    EXPECT_EQ(Read({{"CVM_REGISTER_MAP", ""}}).library.registerMap, "");
    EXPECT_EQ(Read({{"CVM_REGISTER_MAP", "maps/tank.csv"}}).library.registerMap, "maps/tank.csv");
}

TEST(Settings, FaultsAreAPlanOrNothingWhenMalformed)
{
    EXPECT_EQ(Read({}).faults, FaultPlan{});
    EXPECT_EQ(Read({{"CVM_SIM_FAULTS", "CVM_Close=1004"}}).faults,
              (FaultPlan{{"CVM_Close", 1004}}));
    EXPECT_EQ(Read({{"CVM_SIM_FAULTS", "CVM_Close=x"}}).faults, std::nullopt);
}

// Read at the first call and kept: what the environment says later changes
// nothing.
TEST(Settings, AProcessReadsItsEnvironmentOnce)
{
    const int firstTimeout = ProcessSettings().library.tcpTimeoutMs;
    const std::string other = std::to_string(firstTimeout == 1234 ? 4321 : 1234);
    const support::ScopedEnvironment changed({{"CVM_TCP_TIMEOUT_MS", other}});
    EXPECT_EQ(ProcessSettings().library.tcpTimeoutMs, firstTimeout);
}

}  // namespace
