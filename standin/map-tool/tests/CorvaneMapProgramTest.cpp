// corvane-map's own lines and statuses, as a script sees them: a command
// line it does not take, an open that fails, a name without a value.
#include "support/Process.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ProgramCase {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // the whole of it, or with the usage after it
    bool usageAfter;
};

void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << c.label;
}

class CorvaneMapRun : public testing::TestWithParam<ProgramCase> {};

TEST_P(CorvaneMapRun, SaysWhatItDidAndExitsAsItShould)
{
    const ProgramCase& c = GetParam();
    support::TempFolder state("cvm-map-program");
    support::ProcessOptions options;
    options.environment["CVM_SIM_STATE_DIR"] = state.Path();
    options.environment["CVM_REGISTER_MAP"] = "";
    options.environment["CVM_SIM_FAULTS"] = "";
    std::vector<std::string> argv{CORVANE_MAP};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto run = support::RunProcess(argv, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.usageAfter) {
        const std::string usage = "Usage: corvane-map COMMAND ...\n";
        EXPECT_EQ(run.err.substr(0, c.err.size() + usage.size()), c.err + usage);
    } else {
        EXPECT_EQ(run.err, c.err);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CorvaneMapRun,
    testing::Values(
        ProgramCase{"ListFormat",
                    {"list", "map.csv", "--format", "yaml"},
                    1,
                    "",
                    "corvane-map: error: list --format is table, csv or json, not 'yaml'\n",
                    true},
        ProgramCase{"ReadFormat",
                    {"read", "--format", "xml"},
                    1,
                    "",
                    "corvane-map: error: read --format is csv, json or influx, not 'xml'\n",
                    true},
        ProgramCase{"ReadGap",
                    {"read", "--gap", "125"},
                    1,
                    "",
                    "corvane-map: error: read --gap is a number of addresses from 0 to 124, not "
                    "'125'\n",
                    true},
        ProgramCase{"OpenFails",
                    {"read", "-c", "CVM_ctBOGUS"},
                    1,
                    "",
                    "corvane-map: error - CVM_OpenS(CVM_dtANY, CVM_ctBOGUS, CVM_idANY, &handle) "
                    "returned: CVM_INVALID_CONNECTION_TYPE (1001)\n",
                    false},
        ProgramCase{"NameWithoutValue",
                    {"read", "NOPE", "SERIAL_NUMBER"},
                    1,
                    "name,value,unit\nNOPE,,\nSERIAL_NUMBER,470010001,\n",
                    "hint: no register 'NOPE' in the built-in map (CVM_REGISTER_MAP is not set); "
                    "names are case-sensitive\ncorvane-map: NOPE: CVM_INVALID_NAME (1005)\n",
                    false},
        ProgramCase{
            "LineProtocol",
            {"read", "--format", "influx", "--measurement", "bench", "SERIAL_NUMBER", "SETPOINT"},
            0,
            "bench,identifier=CVM_idANY SERIAL_NUMBER=470010001i,SETPOINT=0\n",
            "",
            false}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.label); });

}  // namespace
