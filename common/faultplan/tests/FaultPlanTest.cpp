#include "faultplan/FaultPlan.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

using corvane_sim::FaultPlan;

struct PlanCase {
    const char* text;
    std::optional<FaultPlan> expected;  // nothing: the setting is malformed
};

std::ostream& operator<<(std::ostream& os, const PlanCase& c)
{
    return os << '"' << c.text << '"';
}

class ParseFaultPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ParseFaultPlan, ReadsWellFormedSettingsAndRefusesTheRest)
{
    EXPECT_EQ(corvane_sim::ParseFaultPlan(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WellFormed, ParseFaultPlan,
    ::testing::Values(
        PlanCase{"", FaultPlan{}}, PlanCase{"CVM_OpenS=1003", FaultPlan{{"CVM_OpenS", 1003}}},
        PlanCase{"CVM_eReadName=205,CVM_Close=1004",
                 FaultPlan{{"CVM_eReadName", 205}, {"CVM_Close", 1004}}},
        PlanCase{"CVM_Close=-5", FaultPlan{{"CVM_Close", -5}}},
        PlanCase{"CVM_Close=+5", FaultPlan{{"CVM_Close", 5}}},
        PlanCase{"CVM_Close=007", FaultPlan{{"CVM_Close", 7}}},
        PlanCase{"CVM_OpenS=-2147483648,CVM_Close=2147483647",
                 FaultPlan{{"CVM_OpenS", INT_MIN}, {"CVM_Close", INT_MAX}}},
        PlanCase{" CVM_Close = 7 ", FaultPlan{{"CVM_Close", 7}}},
        PlanCase{"\tCVM_Close=7\t", FaultPlan{{"CVM_Close", 7}}},
        PlanCase{"CVM_Close=1,CVM_Close=2", FaultPlan{{"CVM_Close", 2}}},
        PlanCase{",,,", FaultPlan{}}, PlanCase{" , ", FaultPlan{}},
        PlanCase{"CVM_Close=1,", FaultPlan{{"CVM_Close", 1}}},
        PlanCase{",CVM_Close=1,,CVM_CloseAll=2", FaultPlan{{"CVM_Close", 1}, {"CVM_CloseAll", 2}}},
        PlanCase{"CVM_WriteLibraryConfigS=1,CVM_ErrorToString=2",
                 FaultPlan{{"CVM_WriteLibraryConfigS", 1}, {"CVM_ErrorToString", 2}}}));

INSTANTIATE_TEST_SUITE_P(
    Malformed, ParseFaultPlan,
    ::testing::Values(
        PlanCase{"CVM_Opens=1003", std::nullopt}, PlanCase{"cvm_opens=1003", std::nullopt},
        PlanCase{"CVM_Frobnicate=5", std::nullopt}, PlanCase{"CVM_Open S=5", std::nullopt},
        PlanCase{"CVM_OpenS=1e3", std::nullopt}, PlanCase{"CVM_OpenS=0x10", std::nullopt},
        PlanCase{"CVM_OpenS=", std::nullopt}, PlanCase{"=5", std::nullopt},
        PlanCase{"CVM_OpenS", std::nullopt}, PlanCase{"CVM_OpenS=99999999999", std::nullopt},
        PlanCase{"CVM_Close=2147483648", std::nullopt},
        PlanCase{"CVM_Close=-2147483649", std::nullopt}, PlanCase{"CVM_Close=x", std::nullopt},
        PlanCase{"CVM_Close=5x", std::nullopt}, PlanCase{"CVM_Close=1.5", std::nullopt},
        PlanCase{"CVM_Close=5 6", std::nullopt}, PlanCase{"CVM_Close=+-5", std::nullopt},
        PlanCase{"CVM_Close=-+5", std::nullopt}, PlanCase{"CVM_Close=+", std::nullopt},
        PlanCase{"CVM_Close=-", std::nullopt}, PlanCase{"CVM_Close=5=6", std::nullopt},
        PlanCase{"CVM_Close=1;CVM_OpenS=2", std::nullopt},
        // One bad entry spoils the good ones around it.
        PlanCase{"CVM_OpenS=1,bad,CVM_Close=2", std::nullopt},
        PlanCase{"CVM_OpenS=1,CVM_Close=", std::nullopt}));

}  // namespace
