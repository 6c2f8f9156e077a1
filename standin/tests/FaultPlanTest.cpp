#include "FaultInjection.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using corvane_sim::FaultPlan;
using corvane_sim::parseFaultPlan;

struct PlanCase {
    const char* text;
    FaultPlan expected;
};

std::ostream& operator<<(std::ostream& os, const PlanCase& c) { return os << '"' << c.text << '"'; }

class ParseFaultPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ParseFaultPlan, KeepsWellFormedEntriesOnly) {
    EXPECT_EQ(parseFaultPlan(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseFaultPlan,
    ::testing::Values(
        PlanCase{"", {}},
        PlanCase{"CVM_OpenS=1003", {{"CVM_OpenS", 1003}}},
        PlanCase{"CVM_eReadName=205,CVM_Close=1004", {{"CVM_eReadName", 205}, {"CVM_Close", 1004}}},
        PlanCase{"CVM_Close=-5", {{"CVM_Close", -5}}},
        PlanCase{"A=-2147483648,B=2147483647", {{"A", INT_MIN}, {"B", INT_MAX}}},
        PlanCase{" CVM_Close = 7 ", {{"CVM_Close", 7}}},
        PlanCase{"CVM_Close=1,CVM_Close=2", {{"CVM_Close", 2}}},
        PlanCase{",,,", {}},
        PlanCase{"CVM_Close", {}},
        PlanCase{"=5", {}},
        PlanCase{"CVM_Close=", {}},
        PlanCase{"CVM_Close=x", {}},
        PlanCase{"CVM_Close=5x", {}},
        PlanCase{"CVM_Close=1.5", {}},
        PlanCase{"CVM_Close=+5", {}},
        PlanCase{"CVM_Close=2147483648", {}},
        PlanCase{"CVM_Close=5=6", {}},
        PlanCase{"bad,CVM_OpenS=1,=2,CVM_Close=", {{"CVM_OpenS", 1}}}));

}  // namespace
