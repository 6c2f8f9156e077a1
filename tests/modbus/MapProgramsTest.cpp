// The programs with a register map of the user's (CVM_REGISTER_MAP): a
// device laid out nothing like ours, served by pymodbus under a unit id of
// its own and by corvane-sim-server --map, and a simulated device tried
// offline; bad maps stop the open with one line saying where and why.
#include "support/ChildServer.h"
#include "support/Files.h"
#include "support/LargeMap.h"
#include "support/Peers.h"
#include "support/Process.h"
#include "support/ProgramsUnderTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using support::ChildServer;
using namespace std::string_literals;

namespace {

// The built programs, or the Windows ones under wine (support/ProgramsUnderTest.h).
const std::string kReadName = support::ProgramUnderTest("CVM_E2E_READ_NAME", READ_NAME_PATH);
const std::string kWriteName = support::ProgramUnderTest("CVM_E2E_WRITE_NAME", WRITE_NAME_PATH);
const std::string kLabMap = LAB_MAP;

support::ProcessOptions MapOptions(const std::string& map, const std::string& stateFolder)
{
    support::ProcessOptions options = support::ToolOptions(3000, stateFolder);
    options.environment["CVM_REGISTER_MAP"] = map;
    return options;
}

support::ProcessResult RunWithMap(const std::vector<std::string>& argv, const std::string& map,
                                  const std::string& stateFolder)
{
    auto result = support::RunProgramUnderTest(argv, MapOptions(map, stateFolder));
    EXPECT_FALSE(result.timedOut) << argv[0];
    return result;
}

struct Layout {
    const char* name;
    int address;
    std::vector<std::uint16_t> words;  // on the wire
    const char* text;                  // as the tools print and take it
    bool writable;
};

void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

// Every type of the lab map, both word orders; values whose two words
// differ, so a swap shows.
const Layout kLayouts[] = {
    {"TANK_LEVEL", 0, {0x0000, 0x4020}, "2.5", true},         // FLOAT32 low-first
    {"FLOW_RATE", 2, {0xC1A4, 0x0000}, "-20.5", true},        // FLOAT32 high-first
    {"TANK_CAPACITY", 4, {0x44BB, 0x8000}, "1500", false},    // FLOAT32 read-only
    {"PUMP_SPEED", 10, {1500}, "1500", true},                 // UINT16
    {"TOTAL_COUNT", 20, {0x1170, 0x0001}, "70000", true},     // UINT32 low-first
    {"TOTAL_COUNT_HF", 22, {0x0001, 0x1170}, "70000", true},  // UINT32 high-first
    {"OFFSET", 30, {0x1170, 0xFFFF}, "-61072", true},         // INT32 low-first
    {"OFFSET_HF", 32, {0xFFFE, 0xEE90}, "-70000", true},      // INT32 high-first
    {"STATUS", 40, {0xAB00}, "171", true},                    // BYTE, first byte high
};

// pymodbus serving unit 7 only: every request must carry the identifier's
// unit id, and the map says where each name lives and how its words go.
class LabDevice : public testing::TestWithParam<Layout> {
protected:
    static void SetUpTestSuite()
    {
        server_ = new ChildServer({TEST_PYTHON, PYMODBUS_SERVER, "--size", "100", "--unit", "7"});
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    support::ProcessResult Tool(const std::string& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{
            program,     "-q", "-c",
            "CVM_ctTCP", "-i", "127.0.0.1:" + std::to_string(server_->Port()) + "/7"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunWithMap(argv, kLabMap, state_.Path());
    }

    static void Set(int address, const std::vector<std::uint16_t>& words)
    {
        ASSERT_EQ(server_->SetWords(address, words), "ok");
    }

    static std::vector<std::uint16_t> Get(int address, std::size_t count)
    {
        return server_->GetWords(address, static_cast<std::size_t>(count));
    }

    support::TempFolder state_{"cvm-map-state"};
    static ChildServer* server_;
};

ChildServer* LabDevice::server_ = nullptr;

TEST_P(LabDevice, ReadsAndWritesByTheMapsNames)
{
    const Layout& l = GetParam();
    Set(l.address, l.words);
    const auto read = Tool(kReadName, {l.name});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, std::string(l.text) + "\n");

    const std::vector<std::uint16_t> zeros(l.words.size(), 0);
    Set(l.address, zeros);
    const auto wrote = Tool(kWriteName, {l.name, std::string("--value=") + l.text});
    if (l.writable) {
        EXPECT_EQ(wrote.status, 0) << wrote.err;
        EXPECT_EQ(Get(l.address, l.words.size()), l.words);
    } else {
        // Refused by the map before anything is sent.
        EXPECT_EQ(wrote.status, support::ExpectedStatus(1006));
        EXPECT_EQ(wrote.err, "error - CVM_eWriteName(1, " + std::string(l.name) + ", " + l.text +
                                 ") returned: CVM_REGISTER_READ_ONLY (1006)\n");
        EXPECT_EQ(Get(l.address, l.words.size()), zeros);
    }
}

INSTANTIATE_TEST_SUITE_P(Registers, LabDevice, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LabDevice, TheMapsRulesApplyBeforeAnyTraffic)
{
    Set(10, {1234});
    Set(11, {0});
    // A name of the built-in map means nothing to this device.
    const auto unknown = Tool(kReadName, {"SETPOINT"});
    EXPECT_EQ(unknown.status, support::ExpectedStatus(1005));
    // The library's hint says which map it looked in, then the tool's line.
    EXPECT_EQ(unknown.err.substr(0, unknown.err.find(" in the map ")),
              "hint: no register 'SETPOINT'");
    EXPECT_EQ(unknown.err.substr(unknown.err.find('\n') + 1),
              "error - CVM_eReadName(1, SETPOINT, &Value) returned: CVM_INVALID_NAME (1005)\n");
    const auto writeOnly = Tool(kReadName, {"VALVE_CMD"});
    EXPECT_EQ(writeOnly.err,
              "error - CVM_eReadName(1, VALVE_CMD, &Value) returned: "
              "CVM_REGISTER_WRITE_ONLY (1007)\n");
    // Out of the map's range: sent clipped, with the warning.
    const auto clipped = Tool(kWriteName, {"PUMP_SPEED", "5000"});
    EXPECT_EQ(clipped.status, 201);
    EXPECT_EQ(Get(10, 1), std::vector<std::uint16_t>{3000});
}

struct BadMapRun {
    const char* what;
    std::string text;   // the map file's text
    const char* where;  // ":LINE: reason" after the file's path
    std::string hint;   // the library's line after it, if any
};

void PrintTo(const BadMapRun& b, std::ostream* os)
{
    *os << b.what;
}

class BadMap : public testing::TestWithParam<BadMapRun> {
protected:
    support::TempFolder folder_{"cvm-bad-map"};
};

// Whatever the device, a bad map stops the open: the tools print the code's
// name as for any failed open, and the library one line with the file, the
// line and the reason.
TEST_P(BadMap, StopsTheOpenSayingWhereAndWhy)
{
    const auto& b = GetParam();
    const std::string map = folder_.Path() + "/device.csv";
    support::WriteFile(map, b.text);
    for (const auto& identifier : {std::string("CVM_idANY"), std::string("127.0.0.1:1/7")}) {
        SCOPED_TRACE(identifier);
        const std::vector<std::string> argv{kReadName, "-q",       "-c",   "CVM_ctTCP",
                                            "-i",      identifier, "LEVEL"};
        const auto run = RunWithMap(argv, map, folder_.Path() + "/state");
        EXPECT_EQ(run.status, support::ExpectedStatus(1034));
        if (support::UnderWine()) {
            EXPECT_EQ(support::WindowsErrorLevel(argv, MapOptions(map, folder_.Path() + "/state")),
                      1034);
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "CVM_REGISTER_MAP: " + map + b.where + "\n" + b.hint +
                               "error - CVM_OpenS(CVM_dtANY, CVM_ctTCP, " + identifier +
                               ", &handle) returned: CVM_INVALID_REGISTER_MAP (1034)\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Maps, BadMap,
    testing::Values(
        BadMapRun{"UnknownType", "name,address,type,access\nLEVEL,0,DOUBLE,read\n",
                  ":2: unknown type 'DOUBLE' (UINT16, INT16, UINT32, INT32, UINT64, INT64, "
                  "FLOAT32, FLOAT64, BOOL or BYTE)",
                  ""},
        BadMapRun{"Overlap",
                  "name,address,type,access\nLEVEL,0,FLOAT32,read\n# gap\nFLOW,1,UINT16,read\n",
                  ":4: addresses of 'FLOW' overlap 'LEVEL' on line 2", ""},
        BadMapRun{"Empty", "", ": no header line", ""},
        // Nothing in a cell can cut the line short or write over it.
        BadMapRun{"NulInAName", "name,address,type,access\nLE\0VEL,0,UINT16,read\n"s,
                  ":2: name 'LE\\x00VEL' has a character other than letters, digits, '_', '.' "
                  "and '-'",
                  ""},
        BadMapRun{"CarriageReturnInAName",
                  "name,address,type,access\n\rCVM_REGISTER_MAP: all fine,0,UINT16,read\n",
                  ":2: name '\\rCVM_REGISTER_MAP: all fine' has a character other than letters, "
                  "digits, '_', '.' and '-'",
                  ""},
        BadMapRun{"Utf16", "\xff\xfen\0a\0m\0e\0\n\0"s,
                  ": UTF-16 text; a map must be UTF-8 (or ASCII)", ""},
        // A spreadsheet that saves "CSV" with semicolons, as some locales do.
        BadMapRun{"SemicolonsForCommas", "name;address;type;access\nLEVEL;0;UINT16;read\n",
                  ":1: unknown column 'name;address;type;access' (name, address, type, access, "
                  "min, max, default, unit, count, word_order, kind, order, scale, offset, bit, "
                  "register, write_function, no_value, sunspec_model, sunspec_instance, "
                  "description)",
                  "hint: the map's cells are separated by ';': a map's are separated by ',' (save "
                  "it as comma-separated values)\n"}),
    [](const testing::TestParamInfo<BadMapRun>& info) { return std::string(info.param.what); });

TEST(MapFile, MissingOrADirectoryStopsTheOpen)
{
    support::TempFolder folder("cvm-bad-map");
    for (const auto& [map, reason] :
         {std::pair<std::string, std::string>{folder.Path() + "/none.csv", "no such file"},
          {folder.Path(), "a directory, not a file"}}) {
        const auto run =
            RunWithMap({kWriteName, "-q", "LEVEL", "1"}, map, folder.Path() + "/state");
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                  "CVM_REGISTER_MAP: " + map + ": " + reason);
    }
}

// A map can be tried offline on a simulated device: its read-write
// registers keep what was written, in a state file of that map's own, so
// the device's values under the built-in map are left as they were.
TEST(MapFile, ASimulatedDeviceTakesTheMap)
{
    support::TempFolder state("cvm-map-state");
    const auto builtIn = [&](const std::vector<std::string>& argv) {
        return RunWithMap(argv, "", state.Path());
    };
    const auto lab = [&](const std::vector<std::string>& argv) {
        return RunWithMap(argv, kLabMap, state.Path());
    };
    ASSERT_EQ(builtIn({kWriteName, "-q", "SETPOINT", "2.5"}).status, 0);

    EXPECT_EQ(lab({kReadName, "-q", "TANK_CAPACITY"}).out, "1500\n");
    EXPECT_EQ(lab({kReadName, "-q", "TANK_LEVEL"}).out, "0\n");
    ASSERT_EQ(lab({kWriteName, "-q", "TANK_LEVEL", "42.5"}).status, 0);
    EXPECT_EQ(lab({kReadName, "-q", "TANK_LEVEL"}).out, "42.5\n");
    EXPECT_EQ(lab({kReadName, "-q", "SETPOINT"}).status, 255);
    EXPECT_EQ(lab({kWriteName, "-q", "TANK_CAPACITY", "1"}).status, 255);

    EXPECT_EQ(builtIn({kReadName, "-q", "SETPOINT"}).out, "2.5\n");
    EXPECT_EQ(builtIn({kReadName, "-q", "TANK_LEVEL"}).status, 255);
    EXPECT_EQ(lab({kReadName, "-q", "TANK_LEVEL"}).out, "42.5\n");
}

// A map of many read-write registers: the server's state file is far
// larger than the built-in map's, and keeps every write.
TEST(MapFile, TheServerKeepsTheWritesOfALargeMap)
{
    support::TempFolder folder("cvm-large-map");
    const std::string map = folder.Path() + "/large.csv";
    support::WriteFile(map, support::LargeMapText(5000));
    ChildServer server({SIM_SERVER_PATH, "--port", "0", "--map", map});
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    const auto tool = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv{program, "-q", "-c", "CVM_ctTCP", "-i", endpoint};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunWithMap(argv, map, folder.Path());
    };
    ASSERT_EQ(tool(kWriteName, {"REGISTER_00001", "7"}).status, 0);
    EXPECT_EQ(tool(kReadName, {"REGISTER_00001"}).out, "7\n");
    ASSERT_EQ(tool(kWriteName, {"REGISTER_04996", "2.5"}).status, 0);
    EXPECT_EQ(tool(kReadName, {"REGISTER_04996"}).out, "2.5\n");
    EXPECT_EQ(tool(kReadName, {"REGISTER_00001"}).out, "7\n");
}

// corvane-sim-server --map serves the map's registers laid out as the map
// says, so the tools with the same map and any other client agree.
TEST(MapFile, TheServerServesTheMap)
{
    ChildServer server({SIM_SERVER_PATH, "--port", "0", "--map", kLabMap});
    support::TempFolder state("cvm-map-state");
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    const auto tool = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv{program, "-q", "-c", "CVM_ctTCP", "-i", endpoint};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunWithMap(argv, kLabMap, state.Path());
    };
    ASSERT_EQ(tool(kWriteName, {"TANK_LEVEL", "2.5"}).status, 0);
    EXPECT_EQ(tool(kReadName, {"TANK_LEVEL"}).out, "2.5\n");
    EXPECT_EQ(tool(kReadName, {"TANK_CAPACITY"}).out, "1500\n");

    // The words as they are on the wire: low word first.
    support::ProcessOptions options;
    const auto polled =
        support::RunProcess({MBPOLL_PATH, "-1", "-0", "-o", "2", "-t", "4", "-r", "0", "-c", "2",
                             "-p", std::to_string(server.Port()), "127.0.0.1"},
                            options);
    EXPECT_EQ(support::MbpollValues(polled.out), (std::vector<std::string>{"0", "16416"}))
        << polled.out << polled.err;
}

// A map whose rows view one register (a word and its bits, a 32-bit word's
// bit past 15, a value raw and scaled), served: the views share the
// register's words, on the wire and in the state file the programs keep.
TEST(MapFile, TheServerServesViewsAsTheRegisterTheyView)
{
    support::TempFolder folder("cvm-views-map");
    const std::string map = folder.Path() + "/views.csv";
    support::WriteFile(map,
                       "name,address,type,order,scale,bit,access\n"
                       "CONTROL,0,UINT16,,,,read-write\n"
                       "RUN,0,,,,0,read-write\n"
                       "ALARMS,1,UINT32,CDAB,,,read-write\n"
                       "ALARM_20,1,,,,20,read-write\n"
                       "POWER_RAW,3,INT16,,,,read-write\n"
                       "POWER,3,INT16,,0.1,,read-write\n");
    ChildServer server({SIM_SERVER_PATH, "--port", "0", "--map", map});
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    const auto tool = [&](const std::string& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv{program, "-q", "-c", "CVM_ctTCP", "-i", endpoint};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunWithMap(argv, map, folder.Path());
    };
    ASSERT_EQ(tool(kWriteName, {"CONTROL", "6"}).status, 0);
    ASSERT_EQ(tool(kWriteName, {"RUN", "1"}).status, 0);
    ASSERT_EQ(tool(kWriteName, {"ALARM_20", "1"}).status, 0);
    ASSERT_EQ(tool(kWriteName, {"POWER", "--value=-12.5"}).status, 0);
    EXPECT_EQ(tool(kReadName, {"CONTROL"}).out, "7\n");
    EXPECT_EQ(tool(kReadName, {"ALARMS"}).out, "1.04858e+06\n");  // 2^20
    EXPECT_EQ(tool(kReadName, {"POWER_RAW"}).out, "-125\n");

    // On the wire: bit 20 of a word low word first is in its second word.
    support::ProcessOptions options;
    const auto polled =
        support::RunProcess({MBPOLL_PATH, "-1", "-0", "-o", "2", "-t", "4", "-r", "0", "-c", "4",
                             "-p", std::to_string(server.Port()), "127.0.0.1"},
                            options);
    EXPECT_EQ(support::MbpollValues(polled.out),
              (std::vector<std::string>{"7", "0", "16", "65411"}))
        << polled.out << polled.err;
}

}  // namespace
