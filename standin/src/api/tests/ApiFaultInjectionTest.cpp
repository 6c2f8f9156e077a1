// CVM_SIM_FAULTS is read once per process, so each case runs the probe
// program in a child process with its own environment.
#include "corvane_sim/ErrorCodes.h"

#include <gtest/gtest.h>

#include "support/Process.h"
#include "support/TempFolder.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> RunProbe(const std::optional<std::string>& faults)
{
    // Each probe starts from fresh devices: what one run writes must not reach the next.
    const support::TempFolder state("cvm-probe-state");
    support::ProcessOptions options;
    options.environment["CVM_SIM_STATE_DIR"] = state.Path();
    if (!faults) {
        options.environment["CVM_SIM_FAULTS"] = "";  // unset
    } else if (faults->empty()) {
        options.setEmpty.push_back("CVM_SIM_FAULTS");
    } else {
        options.environment["CVM_SIM_FAULTS"] = *faults;
    }
    const auto run = support::RunProcess({STANDIN_FAULT_PROBE}, options);
    EXPECT_EQ(run.status, 0) << "probe status; standard error: " << run.err;

    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> kNormalRun{
    "CVM_OpenS rc=0 handle=1",
    "CVM_eWriteName rc=0",
    "CVM_eReadName rc=0 value=2.5",
    "CVM_eReadAddress rc=0 value=470010001",
    "CVM_eAddresses rc=0 errorAddress=-1 mac=0;0;2;67;86;3;200;145;",
    "CVM_GetHandleInfo rc=0 info=7,1,470010001,0,1,64",
    "CVM_ErrorToString rc=0 text=CVM_DEVICE_NOT_FOUND",
    "CVM_NumberToIP rc=0 text=192.0.2.21",
    "CVM_IPToNumber rc=0 number=3221226006",
    "CVM_WriteLibraryConfigS rc=0",
    "CVM_Close rc=0",
    // Handles start at 1 and a closed one is not handed out again.
    "CVM_OpenS(again) rc=0 handle=2",
    "CVM_CloseAll rc=0",
    "CVM_Close(after CloseAll) rc=1004",
};

TEST(FaultInjection, WithoutTheVariableNothingIsForced)
{
    EXPECT_EQ(RunProbe(std::nullopt), kNormalRun);
}

struct FaultCase {
    const char* label;
    const char* faults;
    // Lines of the normal run that change, by index.
    std::vector<std::pair<std::size_t, std::string>> changed;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c)
{
    return os << c.faults;
}

class ForcedCode : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ForcedCode, OnlyTheNamedFunctionsChange)
{
    std::vector<std::string> expected = kNormalRun;
    for (const auto& [index, line] : GetParam().changed) {
        expected.at(index) = line;
    }
    EXPECT_EQ(RunProbe(std::string(GetParam().faults)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForcedCode,
    ::testing::Values(
        FaultCase{"empty", "", {}},
        // Empty entries are allowed, so lists can be joined with a comma.
        FaultCase{"empty_entries", ",,", {}},
        FaultCase{"trailing_comma", "CVM_Close=1004,", {{10, "CVM_Close rc=1004"}}},
        // Nothing opened: later calls see the untouched handle -1.
        FaultCase{"open",
                  "CVM_OpenS=1003",
                  {{0, "CVM_OpenS rc=1003 handle=-1"},
                   {1, "CVM_eWriteName rc=1004"},
                   {2, "CVM_eReadName rc=1004 value=-1"},
                   {3, "CVM_eReadAddress rc=1004 value=-1"},
                   {4, "CVM_eAddresses rc=1004 errorAddress=-1 mac=-1;-1;-1;-1;-1;-1;-1;-1;"},
                   {5, "CVM_GetHandleInfo rc=1004 info=-1,-1,-1,-1,-1,-1"},
                   {10, "CVM_Close rc=1004"},
                   {11, "CVM_OpenS(again) rc=1003 handle=-1"}}},
        FaultCase{"two_functions",
                  "CVM_eReadName=205,CVM_Close=1004",
                  {{2, "CVM_eReadName rc=205 value=-1"}, {10, "CVM_Close rc=1004"}}},
        // A forced success still does nothing: SETPOINT keeps its default 0.
        FaultCase{"write_does_nothing",
                  "CVM_eWriteName=0",
                  {{1, "CVM_eWriteName rc=0"}, {2, "CVM_eReadName rc=0 value=0"}}},
        FaultCase{"read_address",
                  "CVM_eReadAddress=2147483647",
                  {{3, "CVM_eReadAddress rc=2147483647 value=-1"}}},
        FaultCase{"addresses",
                  "CVM_eAddresses=1008",
                  {{4, "CVM_eAddresses rc=1008 errorAddress=-1 mac=-1;-1;-1;-1;-1;-1;-1;-1;"}}},
        FaultCase{"handle_info",
                  "CVM_GetHandleInfo=-5",
                  {{5, "CVM_GetHandleInfo rc=-5 info=-1,-1,-1,-1,-1,-1"}}},
        // The one exception: the name is still written.
        FaultCase{"error_to_string",
                  "CVM_ErrorToString=256",
                  {{6, "CVM_ErrorToString rc=256 text=CVM_DEVICE_NOT_FOUND"}}},
        FaultCase{
            "number_to_ip", "CVM_NumberToIP=1024", {{7, "CVM_NumberToIP rc=1024 text=untouched"}}},
        FaultCase{"ip_to_number", "CVM_IPToNumber=-1", {{8, "CVM_IPToNumber rc=-1 number=7"}}},
        FaultCase{"config_and_close_all",
                  "CVM_WriteLibraryConfigS=1012,CVM_CloseAll=-2147483648",
                  {{9, "CVM_WriteLibraryConfigS rc=1012"},
                   {12, "CVM_CloseAll rc=-2147483648"},
                   {13, "CVM_Close(after CloseAll) rc=0"}}},
        FaultCase{"last_entry_wins",
                  "CVM_Close=1,CVM_Close=2",
                  {{10, "CVM_Close rc=2"}, {13, "CVM_Close(after CloseAll) rc=2"}}},
        FaultCase{"spaces_and_signs",
                  " CVM_eReadName = +7 ,CVM_IPToNumber=-0",
                  {{2, "CVM_eReadName rc=7 value=-1"}, {8, "CVM_IPToNumber rc=0 number=7"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// A setting that cannot be read as meant refuses every call, so a test that
// meant to force a failure cannot pass through the success path unnoticed.
// CVM_ErrorToString still names the code, as when forced.
const std::vector<std::string> kRefusedRun{
    "CVM_OpenS rc=1032 handle=-1",
    "CVM_eWriteName rc=1032",
    "CVM_eReadName rc=1032 value=-1",
    "CVM_eReadAddress rc=1032 value=-1",
    "CVM_eAddresses rc=1032 errorAddress=-1 mac=-1;-1;-1;-1;-1;-1;-1;-1;",
    "CVM_GetHandleInfo rc=1032 info=-1,-1,-1,-1,-1,-1",
    "CVM_ErrorToString rc=1032 text=CVM_DEVICE_NOT_FOUND",
    "CVM_NumberToIP rc=1032 text=untouched",
    "CVM_IPToNumber rc=1032 number=7",
    "CVM_WriteLibraryConfigS rc=1032",
    "CVM_Close rc=1032",
    "CVM_OpenS(again) rc=1032 handle=-1",
    "CVM_CloseAll rc=1032",
    "CVM_Close(after CloseAll) rc=1032",
};

class MalformedSetting : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedSetting, RefusesEveryCall)
{
    EXPECT_EQ(RunProbe(std::string(GetParam())), kRefusedRun);
}

INSTANTIATE_TEST_SUITE_P(Settings, MalformedSetting,
                         ::testing::Values("CVM_Opens=1003",  // not a function's name
                                           "CVM_Frobnicate=5", "cvm_opens=1003",
                                           "CVM_OpenS=1e3",  // not a decimal integer
                                           "CVM_OpenS=0x10", "CVM_OpenS=1.5", "CVM_OpenS=abc",
                                           "CVM_OpenS=5x", "CVM_OpenS=--5", "CVM_OpenS=99999999999",
                                           "CVM_OpenS=", "=5", "CVM_OpenS", "CVM_OpenS=5=6",
                                           "CVM_Open S=1003",
                                           // One bad entry spoils the good ones.
                                           "CVM_eReadName=205,CVM_Close=x",
                                           "CVM_OpenS=1003;CVM_Close=1004"));

}  // namespace
