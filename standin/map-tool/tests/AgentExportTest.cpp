// A map exported for a metrics agent collects what read-name reads: collectd
// from Debian runs with the exported configuration against
// corvane-sim-server serving the same map. Telegraf is not in Debian: its
// configuration is held to the fields its documentation names.
#include "support/ChildServer.h"
#include "support/Files.h"
#include "support/Peers.h"
#include "support/Process.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kMap = std::string(EXAMPLE_MAPS) + "/energy-meter.csv";

support::ProcessResult Export(const std::string& agent, const std::string& identifier)
{
    return support::RunProcess({CORVANE_MAP, "export", "--to", agent, "-i", identifier, kMap});
}

// The last value collectd wrote for `name` in its CSV output under `folder`.
std::optional<double> Collected(const fs::path& folder, const std::string& name)
{
    if (!fs::exists(folder)) {
        return std::nullopt;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("gauge-" + name + "-", 0) != 0) {
            continue;
        }
        std::ifstream in(entry.path());
        std::optional<double> last;
        for (std::string line; std::getline(in, line);) {
            const auto comma = line.find(',');
            if (comma != std::string::npos && line.compare(0, 5, "epoch") != 0) {
                last = std::stod(line.substr(comma + 1));
            }
        }
        return last;
    }
    return std::nullopt;
}

TEST(CollectdFromDebian, CollectsWhatReadNameReads)
{
    CVM_SKIP_IF_MISSING(support::MissingProgram(COLLECTD, "collectd-core"));
    support::ChildServer server({SIM_SERVER, "--port", "0", "--map", kMap});
    const std::string identifier = "127.0.0.1:" + std::to_string(server.Port());
    const auto exported = Export("collectd", identifier);
    ASSERT_EQ(exported.status, 0) << exported.err;
    // What collectd's modbus plugin cannot do is said, never dropped.
    EXPECT_EQ(exported.err,
              "corvane-map: left out: DEMAND: scaled by the register DEMAND_SF, which the agent "
              "cannot follow\n"
              "corvane-map: left out: RESET_ENERGY: write-only: nothing to collect\n");

    const support::TempFolder work("cvm-collectd");
    const fs::path folder(work.Path());
    support::WriteFile(folder / "modbus.conf", exported.out);
    support::WriteFile(folder / "collectd.conf",
                       "Hostname \"test\"\nFQDNLookup false\nInterval 1\n"
                       "BaseDir \"" +
                           folder.string() + "\"\nPIDFile \"" + (folder / "collectd.pid").string() +
                           "\"\nTypesDB \"" COLLECTD_TYPES_DB
                           "\"\n"
                           "LoadPlugin csv\n<Plugin csv>\n  DataDir \"" +
                           (folder / "csv").string() +
                           "\"\n  StoreRates false\n</Plugin>\n"
                           "Include \"" +
                           (folder / "modbus.conf").string() + "\"\n");
    support::ChildOptions options;
    support::Child collectd({COLLECTD, "-f", "-C", (folder / "collectd.conf").string()}, options);
    const std::vector<std::string> names{"VOLTAGE_L1", "CURRENT_L1",    "ACTIVE_POWER",
                                         "FREQUENCY",  "IMPORT_ENERGY", "EXPORT_ENERGY",
                                         "DEMAND_SF",  "CT_PRIMARY"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline &&
           !Collected(folder / "csv", names.back())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        support::ProcessOptions read;
        read.environment["CVM_REGISTER_MAP"] = kMap;
        read.environment["CVM_SIM_FAULTS"] = "";
        const auto run =
            support::RunProcess({READ_NAME, "-q", "-c", "CVM_ctTCP", "-i", identifier, name}, read);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto collected = Collected(folder / "csv", name);
        ASSERT_TRUE(collected) << "collectd wrote nothing for it";
        // read-name prints six significant figures.
        const double value = std::stod(run.out);
        EXPECT_NEAR(*collected, value, 1e-5 * std::max(1.0, std::fabs(value))) << run.out;
    }
}

// The fields of Telegraf's Modbus input, request style, as its documentation
// names them, and the values it takes.
TEST(TelegrafNotInDebian, ConfigurationUsesItsDocumentedFieldsOnly)
{
    const auto exported = Export("telegraf", "192.0.2.50:1502/3");
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::set<std::string> plugin{
        "name",      "controller", "slave_id", "timeout",   "configuration_type",
        "baud_rate", "data_bits",  "parity",   "stop_bits", "transmission_mode"};
    const std::set<std::string> request{"slave_id", "register", "byte_order", "fields"};
    const std::set<std::string> field{"address", "name", "type", "scale"};
    const std::set<std::string> registers{"coil", "discrete", "holding", "input"};
    const std::set<std::string> orders{"ABCD", "DCBA", "BADC", "CDAB"};
    const std::set<std::string> types{"INT16", "UINT16", "INT32",   "UINT32",
                                      "INT64", "UINT64", "FLOAT32", "FLOAT64"};
    std::istringstream lines(exported.out);
    bool inRequest = false;
    int requests = 0;
    int fields = 0;
    const std::regex setting(R"(^\s*([a-z_]+) = (.*)$)");
    const std::regex fieldEntry(R"(([a-z_]+)=("[^"]*"|[^ ,}]+))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (line == "[[inputs.modbus]]" || line.empty() || line.find(']') == 4) {
            continue;
        }
        if (line == "  [[inputs.modbus.request]]") {
            inRequest = true;
            ++requests;
            continue;
        }
        if (line.find("{ ") != std::string::npos) {
            ++fields;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), fieldEntry);
                 it != std::sregex_iterator(); ++it) {
                const std::string key = (*it)[1];
                const std::string value = (*it)[2];
                EXPECT_TRUE(field.count(key)) << line;
                if (key == "type") {
                    EXPECT_TRUE(types.count(value.substr(1, value.size() - 2))) << line;
                }
            }
            continue;
        }
        ASSERT_TRUE(std::regex_match(line, m, setting)) << line;
        const std::string key = m[1];
        const std::string value = m[2];
        EXPECT_TRUE((inRequest ? request : plugin).count(key)) << line;
        if (key == "register") {
            EXPECT_TRUE(registers.count(value.substr(1, value.size() - 2))) << line;
        }
        if (key == "byte_order") {
            EXPECT_TRUE(orders.count(value.substr(1, value.size() - 2))) << line;
        }
    }
    EXPECT_NE(exported.out.find("controller = \"tcp://192.0.2.50:1502\"\n"), std::string::npos);
    EXPECT_NE(exported.out.find("slave_id = 3\n"), std::string::npos);
    // Input registers in two byte orders, and a holding register: the
    // eight registers that can be read.
    EXPECT_EQ(requests, 3) << exported.out;
    EXPECT_EQ(fields, 8) << exported.out;
    EXPECT_EQ(exported.err,
              "corvane-map: left out: DEMAND: scaled by the register DEMAND_SF, which the agent "
              "cannot follow\n"
              "corvane-map: left out: RESET_ENERGY: write-only: nothing to collect\n");
}

}  // namespace
