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
