// The programs against field devices as their data sheets describe them:
// pymodbus servers holding, word for word, what an energy meter, a
// frequency drive, a temperature controller, a solar inverter, a remote I/O
// module, a hybrid inverter's battery side and a SunSpec inverter hold,
// each reached by name through its own map
// (tests/modbus/maps/devices). Each server notes the function of every
// request it receives, so a case checks what went out as well as what the
// device holds afterwards.
//
// The servers listen on loopback (Modbus TCP) or, given --transport=rtu,
// each on a pseudo-terminal pair of its own (Modbus RTU); CTest runs every
// case both ways, the RTU runs named rtu.*.
#include "support/ChildServer.h"
#include "support/Files.h"
#include "support/Peers.h"
#include "support/Process.h"
#include "support/ProgramsUnderTest.h"
#include "support/SerialPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using support::ChildServer;

namespace {

// The built programs, or the Windows ones under wine (support/ProgramsUnderTest.h).
const std::string kReadName = support::ProgramUnderTest("CVM_E2E_READ_NAME", READ_NAME_PATH);
const std::string kWriteName = support::ProgramUnderTest("CVM_E2E_WRITE_NAME", WRITE_NAME_PATH);
const std::string kMaps = DEVICE_MAPS;

enum class Transport {
    Tcp,
    Rtu,
};

// Set once, by main, from the command line.
Transport gTransport = Transport::Tcp;

// The connection type the programs are given: a serial line is a USB one.
std::string ConnectionType()
{
    return gTransport == Transport::Tcp ? "CVM_ctTCP" : "CVM_ctUSB";
}

// A serial line's rate and format; a pseudo-terminal has no parity to set.
const std::string kLine = ":115200:8N1";

enum class Device {
    Meter,
    Drive,
    Controller,
    Inverter,
    RemoteIo,
    Battery,
    SunSpec,
};

constexpr std::size_t kDevices = 7;

struct DeviceSetUp {
    const char* label;
    const char* map;                   // under kMaps
    int unit;                          // the unit id it answers alone
    std::vector<std::string> lacking;  // functions it refuses with exception 1
};

const DeviceSetUp& SetUpOf(Device device)
{
    static const std::array<DeviceSetUp, kDevices> kSetUps{{
        {"Meter", "energy-meter.csv", 1, {}},
        {"Drive", "frequency-drive.csv", 3, {"6"}},
        {"Controller", "temperature-controller.csv", 1, {"22"}},
        {"Inverter", "solar-inverter.csv", 126, {}},
        {"RemoteIo", "remote-io.csv", 5, {}},
        {"Battery", "battery-inverter.csv", 3, {}},
        {"SunSpec", "sunspec-inverter.csv", 1, {}},
    }};
    return kSetUps[static_cast<std::size_t>(device)];
}

std::string MapOf(Device device)
{
    return kMaps + "/" + SetUpOf(device).map;
}

// The pymodbus tables, by the names its server's commands take.
enum class Table {
    Holding,
    Input,
    Coil,
    Discrete,
};

const char* NameOf(Table table)
{
    switch (table) {
    case Table::Holding: return "holding";
    case Table::Input: return "input";
    case Table::Coil: return "coil";
    case Table::Discrete: return "discrete";
    }
    return "?";
}

// A run of one of the programs, and the functions of the requests the
// device received while it ran ("3", "16", "3 22", "" for none).
struct ToolRun {
    support::ProcessResult result;
    std::string sent;
};

// The devices' servers, started when a test first needs one and kept for
// the rest of the suite.
class FieldDevices : public testing::Test {
protected:
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(support::MissingPython(TEST_PYTHON, "pymodbus"));
        if (gTransport == Transport::Rtu) {
            CVM_SKIP_IF_MISSING(support::MissingSocat());
        }
    }

    static void TearDownTestSuite()
    {
        for (auto& server : servers_) {
            server.reset();
        }
        for (auto& line : lines_) {
            line.reset();
        }
    }

    static ChildServer& Server(Device device)
    {
        const auto index = static_cast<std::size_t>(device);
        auto& server = servers_[index];
        if (!server) {
            const DeviceSetUp& d = SetUpOf(device);
            std::vector<std::string> argv{TEST_PYTHON, PYMODBUS_SERVER, "--size",
                                          "62000",     "--unit",        std::to_string(d.unit)};
            for (const auto& function : d.lacking) {
                argv.insert(argv.end(), {"--lacking", function});
            }
            if (gTransport == Transport::Rtu) {
                lines_[index] = std::make_unique<support::SerialPair>();
                argv.insert(argv.end(), {"--serial", lines_[index]->A(), "--baud", "115200"});
            }
            server = std::make_unique<ChildServer>(argv);
        }
        return *server;
    }

    // The device at `unit`, its own unless given.
    static std::string Identifier(Device device, int unit = 0)
    {
        const std::string at = "/" + std::to_string(unit != 0 ? unit : SetUpOf(device).unit);
        ChildServer& server = Server(device);
        if (gTransport == Transport::Rtu) {
            return lines_[static_cast<std::size_t>(device)]->B() + kLine + at;
        }
        return "127.0.0.1:" + std::to_string(server.Port()) + at;
    }

    // The lines of the device listing that tell how the device is reached.
    static std::string Reached(Device device)
    {
        if (gTransport == Transport::Rtu) {
            return "\tpipe: " + std::to_string(SetUpOf(device).unit) + "\n";
        }
        return "\tIP address: 127.0.0.1\n\tport: " + std::to_string(Server(device).Port()) + "\n";
    }

    static void Set(Device device, Table table, int address,
                    const std::vector<std::uint16_t>& values)
    {
        std::string line = std::string("set ") + NameOf(table) + " " + std::to_string(address);
        for (const auto value : values) {
            line += " " + std::to_string(value);
        }
        ASSERT_EQ(Server(device).SendCommand(line), "ok") << line;
    }

    static std::vector<std::uint16_t> Get(Device device, Table table, int address,
                                          std::size_t count)
    {
        std::istringstream reply(Server(device).SendCommand(std::string("get ") + NameOf(table) +
                                                            " " + std::to_string(address) + " " +
                                                            std::to_string(count)));
        std::vector<std::uint16_t> values;
        for (unsigned value; reply >> value;) {
            values.push_back(static_cast<std::uint16_t>(value));
        }
        return values;
    }

    // The functions of the requests received since the last call.
    static std::string Sent(Device device) { return Server(device).SendCommand("requests"); }

    // `program` with the device's map, reaching it by its identifier; quiet
    // unless `echo`.
    ToolRun Tool(Device device, const std::string& program, const std::vector<std::string>& args,
                 bool echo = false)
    {
        return ToolWithMap(device, MapOf(device), program, args, echo);
    }

    ToolRun ToolWithMap(Device device, const std::string& map, const std::string& program,
                        const std::vector<std::string>& args, bool echo = false)
    {
        return ToolAt(device, Identifier(device), map, program, args, echo);
    }

    // The same, reaching the device by `identifier`, waiting `timeoutMs` for
    // each reply.
    ToolRun ToolAt(Device device, const std::string& identifier, const std::string& map,
                   const std::string& program, const std::vector<std::string>& args,
                   bool echo = false, int timeoutMs = 3000)
    {
        std::vector<std::string> argv{program};
        if (!echo) {
            argv.push_back("-q");
        }
        argv.insert(argv.end(), {"-c", ConnectionType(), "-i", identifier});
        argv.insert(argv.end(), args.begin(), args.end());
        return Run(device, map, argv, timeoutMs);
    }

    // `corvane-map read` of the device through its map.
    ToolRun MapRead(Device device, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{CORVANE_MAP_PATH, "read", "-c",
                                      ConnectionType(), "-i",   Identifier(device)};
        argv.insert(argv.end(), args.begin(), args.end());
        return Run(device, MapOf(device), argv, 3000);
    }

    ToolRun Run(Device device, const std::string& map, const std::vector<std::string>& argv,
                int timeoutMs)
    {
        Sent(device);  // what earlier runs sent is theirs
        support::ProcessOptions options;
        options.environment["CVM_REGISTER_MAP"] = map;
        options.environment["CVM_SIM_STATE_DIR"] = state_.Path();
        options.environment["CVM_SIM_FAULTS"] = "";
        options.environment["CVM_SERIAL_RS485"] = "";
        options.environment["CVM_TCP_TIMEOUT_MS"] = std::to_string(timeoutMs);
        options.timeout = std::chrono::seconds(30);
        ToolRun run{support::RunProgramUnderTest(argv, options), ""};
        EXPECT_FALSE(run.result.timedOut) << argv[0];
        run.sent = Sent(device);
        return run;
    }

    support::TempFolder state_{"cvm-field-state"};

private:
    static std::array<std::unique_ptr<ChildServer>, kDevices> servers_;
    // Each RTU server's line: it serves one end, the programs open the other.
    static std::array<std::unique_ptr<support::SerialPair>, kDevices> lines_;
};

std::array<std::unique_ptr<ChildServer>, kDevices> FieldDevices::servers_;
std::array<std::unique_ptr<support::SerialPair>, kDevices> FieldDevices::lines_;

// The line a program writes on standard error when `call` returns a code:
// an error, or a warning (200 to 399).
std::string Failure(const std::string& call, const std::string& code, int number)
{
    const bool warning = number >= 200 && number < 400;
    return std::string(warning ? "warning - " : "error - ") + call + " returned: " + code + " (" +
           std::to_string(number) + ")\n";
}

// One register as the device holds it and as the tools show it.
struct Layout {
    Device device;
    const char* name;
    Table table;
    int address;                        // on the wire, from 0
    std::vector<std::uint16_t> values;  // words, or bits
    const char* printed;                // what read-name prints
    const char* written = nullptr;      // written by write-name, giving `values`; none: read-only
    const char* readWith = "";          // the functions of the read's requests
    const char* writtenWith = "";       // and of the write's
};

void PrintTo(const Layout& l, std::ostream* os)
{
    *os << l.name;
}

// Every kind, every type and every byte order, read, and written where the
// device takes writes (each type in some of the orders, each order on some
// of the types). Values whose words and bytes differ, so a swap shows;
// read-only values printed at six significant figures.
const Layout kLayouts[] = {
    // Energy meter: input registers (04), holding registers written with 16.
    {Device::Meter, "VOLTAGE_L1", Table::Input, 0, {0x4366, 0x199A}, "230.1", nullptr, "4"},
    {Device::Meter, "VOLTAGE_L2", Table::Input, 2, {0x4365, 0xE065}, "229.877", nullptr, "4"},
    {Device::Meter, "CURRENT_L1", Table::Input, 6, {0x0000, 0x4148}, "12.5", nullptr, "4"},
    {Device::Meter, "CURRENT_L2", Table::Input, 8, {0x3333, 0x4053}, "3.3", nullptr, "4"},
    {Device::Meter, "POWER_FACTOR", Table::Input, 30, {0x08AC, 0x7C3F}, "0.987", nullptr, "4"},
    {Device::Meter, "POWER_TOTAL", Table::Input, 52, {0x4606, 0xE914}, "8634.27", nullptr, "4"},
    {Device::Meter, "FREQUENCY", Table::Input, 70, {0xEB85, 0x4247}, "49.98", nullptr, "4"},
    {Device::Meter,
     "IMPORT_ENERGY",
     Table::Input,
     342,
     {0x0000, 0x0002, 0xDFDC, 0x1C35},
     "1.23457e+07",
     nullptr,
     "4"},
    {Device::Meter, "EXPORT_ENERGY", Table::Input, 346, {0x1206, 0x000F}, "98765.4", nullptr, "4"},
    {Device::Meter,
     "NET_ENERGY",
     Table::Input,
     348,
     {0xB4C0, 0xFFB3, 0xFFFF, 0xFFFF},
     "-5000",
     nullptr,
     "4"},
    {Device::Meter,
     "TOTAL_ENERGY",
     Table::Input,
     400,
     {0x40FE, 0x240C, 0x9FCB, 0x0C02},
     "123457",
     nullptr,
     "4"},
    {Device::Meter, "DEMAND_PERIOD", Table::Holding, 2, {15}, "15", "15", "3", "6"},
    {Device::Meter,
     "CT_PRIMARY",
     Table::Holding,
     10,
     {0x0001, 0x1170},
     "70000",
     "70000",
     "3",
     "16"},
    {Device::Meter,
     "PT_PRIMARY",
     Table::Holding,
     12,
     {0xADB0, 0x0001},
     "110000",
     "110000",
     "3",
     "16"},
    {Device::Meter,
     "NOMINAL_VOLTAGE",
     Table::Holding,
     14,
     {0x4366, 0x0000},
     "230",
     "230",
     "3",
     "16"},
    {Device::Meter,
     "PT_RATIO",
     Table::Holding,
     16,
     {0xC842, 0x0080},
     "100.25",
     "100.25",
     "3",
     "16"},
    {Device::Meter,
     "TARIFF_PRICE",
     Table::Holding,
     20,
     {0x6666, 0x6666, 0x6666, 0x3FD2},
     "0.2875",
     "0.2875",
     "3",
     "16"},
    // Frequency drive: hex addresses, scaled values, every write as 16.
    {Device::Drive, "FREQ_REF", Table::Holding, 0x2001, {5000}, "50", "50", "3", "16"},
    {Device::Drive, "ACCEL_TIME", Table::Holding, 0x2002, {125}, "12.5", "12.5", "3", "16"},
    {Device::Drive,
     "TORQUE_LIMIT",
     Table::Holding,
     0x2003,
     {0xFA1F},
     "-150.5",
     "-150.5",
     "3",
     "16"},
    {Device::Drive,
     "POSITION_TARGET",
     Table::Holding,
     0x2010,
     {0xFFFE, 0x1DC0},
     "-123456",
     "-123456",
     "3",
     "16"},
    {Device::Drive, "OUTPUT_FREQ", Table::Input, 0x3001, {4998}, "49.98", nullptr, "4"},
    {Device::Drive, "OUTPUT_CURRENT", Table::Input, 0x3002, {183}, "18.3", nullptr, "4"},
    {Device::Drive, "MOTOR_TORQUE", Table::Input, 0x3003, {65411}, "-12.5", nullptr, "4"},
    {Device::Drive, "DC_BUS_VOLTAGE", Table::Input, 0x3004, {565}, "565", nullptr, "4"},
    {Device::Drive, "RUN_HOURS", Table::Input, 0x3010, {0x0001, 0xE240}, "123456", nullptr, "4"},
    // Temperature controller: 0.1 degC below zero, a 4-20 mA offset, coils
    // (01, 05) and discrete inputs (02).
    {Device::Controller, "PROCESS_TEMP", Table::Input, 0, {65411}, "-12.5", nullptr, "4"},
    {Device::Controller, "OUTPUT_POWER", Table::Input, 1, {735}, "73.5", nullptr, "4"},
    {Device::Controller, "ANALOG_IN", Table::Input, 2, {5000}, "12", nullptr, "4"},
    {Device::Controller, "SETPOINT", Table::Holding, 0, {0xFF83}, "-12.5", "-12.5", "3", "6"},
    {Device::Controller, "ALARM_LOW", Table::Holding, 1, {0xFE70}, "-40", "-40", "3", "6"},
    {Device::Controller, "RETRANSMIT_LOW", Table::Holding, 3, {500}, "4.8", "4.8", "3", "6"},
    {Device::Controller, "HEATER", Table::Coil, 0, {1}, "1", "1", "1", "5"},
    {Device::Controller, "ALARM_RELAY", Table::Coil, 1, {1}, "1", "1", "1", "5"},
    {Device::Controller, "HIGH_ALARM", Table::Discrete, 0, {1}, "1", nullptr, "2"},
    {Device::Controller, "SENSOR_BREAK", Table::Discrete, 2, {1}, "1", nullptr, "2"},
    // Solar inverter: a register of its own beside the scaled ones.
    {Device::Inverter, "POWER_LIMIT_ENABLE", Table::Holding, 191, {1}, "1", "1", "3", "6"},
    // Remote I/O: coils (one of them written with 15), inputs, swapped bytes.
    {Device::RemoteIo, "DO1", Table::Coil, 0, {1}, "1", "1", "1", "5"},
    {Device::RemoteIo, "DO3", Table::Coil, 2, {1}, "1", "1", "1", "5"},
    {Device::RemoteIo, "DO4", Table::Coil, 3, {1}, "1", "1", "1", "15"},
    {Device::RemoteIo, "DI1", Table::Discrete, 0, {1}, "1", nullptr, "2"},
    {Device::RemoteIo, "DI4", Table::Discrete, 3, {1}, "1", nullptr, "2"},
    {Device::RemoteIo, "COUNTER1", Table::Input, 0, {0x3412, 0x7856}, "3.0542e+08", nullptr, "4"},
    {Device::RemoteIo, "COUNTER2", Table::Input, 2, {0x7856, 0x3412}, "3.0542e+08", nullptr, "4"},
    {Device::RemoteIo, "MODULE_TEMP", Table::Input, 4, {0x2900}, "41", nullptr, "4"},
    {Device::RemoteIo, "HW_REVISION", Table::Input, 5, {0x0300}, "3", nullptr, "4"},
    {Device::RemoteIo,
     "COUNTER1_PRESET",
     Table::Holding,
     0,
     {0x0F00, 0x4042},
     "1e+06",
     "1000000",
     "3",
     "16"},
    {Device::RemoteIo,
     "COUNTER2_PRESET",
     Table::Holding,
     2,
     {0x4042, 0x0F00},
     "1e+06",
     "1e6",
     "3",
     "16"},
    {Device::RemoteIo,
     "UPDOWN_COUNTER",
     Table::Holding,
     4,
     {0x18FC, 0xFFFF},
     "-1000",
     "-1000",
     "3",
     "16"},
    {Device::RemoteIo,
     "PULSE_TOTAL",
     Table::Holding,
     6,
     {0x3412, 0x0000, 0xE803, 0x0000},
     "4.29497e+12",
     "4294967300660",
     "3",
     "16"},
    {Device::RemoteIo,
     "UPDOWN_TOTAL",
     Table::Holding,
     10,
     {0xFFFF, 0xE3FF, 0x6641, 0xECE5},
     "-1.23457e+11",
     "-123456789012",
     "3",
     "16"},
    {Device::RemoteIo, "FILTER_TIME", Table::Holding, 14, {0x1400}, "20", "20", "3", "6"},
    {Device::RemoteIo, "TEMP_ALARM", Table::Holding, 15, {0xF6FF}, "-10", "-10", "3", "6"},
};

// corvane-map read of a whole device: one request a table where its
// registers lie together, and each value as the device holds it, whole
// where read-name rounds it to six figures.
TEST_F(FieldDevices, CorvaneMapReadsAWholeDeviceInARequestATable)
{
    for (const Layout& l : kLayouts) {
        if (l.device == Device::RemoteIo) {
            Set(l.device, l.table, l.address, l.values);
        }
    }
    const ToolRun run = MapRead(Device::RemoteIo, {});
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(run.sent, "3 4 1 2");
    std::map<std::string, std::string> values;
    std::istringstream lines(run.result.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "name,value,unit");
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        values[line.substr(0, comma)] =
            line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
    }
    const auto names =
        support::RunProcess({CORVANE_MAP_PATH, "names", MapOf(Device::RemoteIo), "--readable"});
    EXPECT_EQ(static_cast<std::ptrdiff_t>(values.size()),
              std::count(names.out.begin(), names.out.end(), '\n'));
    for (const Layout& l : kLayouts) {
        if (l.device != Device::RemoteIo || l.table == Table::Coil || l.table == Table::Discrete) {
            continue;
        }
        ASSERT_EQ(values.count(l.name), 1u) << l.name;
        char rounded[32];
        std::snprintf(rounded, sizeof rounded, "%g", std::stod(values[l.name]));
        EXPECT_EQ(rounded, std::string(l.printed)) << l.name << " " << values[l.name];
    }
    EXPECT_EQ(values["PULSE_TOTAL"], "4294967300660");
    EXPECT_EQ(values["UPDOWN_TOTAL"], "-123456789012");

    // A name the map lacks has no value, and says so; the others are read.
    Set(Device::RemoteIo, Table::Coil, 0, {1});
    const ToolRun some = MapRead(Device::RemoteIo, {"--format", "json", "DO1", "NOPE"});
    EXPECT_EQ(some.result.status, 1);
    EXPECT_EQ(some.result.out,
              "[\n  {\"name\": \"DO1\", \"value\": 1, \"unit\": \"\"},\n"
              "  {\"name\": \"NOPE\", \"value\": null, \"unit\": \"\", \"error\": "
              "\"CVM_INVALID_NAME (1005)\"}\n]\n");
    EXPECT_NE(some.result.err.find("\ncorvane-map: NOPE: CVM_INVALID_NAME (1005)\n"),
              std::string::npos)
        << some.result.err;
    EXPECT_EQ(some.sent, "1");
}

class Registers : public FieldDevices, public testing::WithParamInterface<Layout> {};

TEST_P(Registers, ReadAndWrittenAsTheDeviceHoldsThem)
{
    const Layout& l = GetParam();
    Set(l.device, l.table, l.address, l.values);
    const ToolRun read = Tool(l.device, kReadName, {l.name});
    EXPECT_EQ(read.result.status, 0) << read.result.err;
    EXPECT_EQ(read.result.out, std::string(l.printed) + "\n");
    EXPECT_EQ(read.result.err, "");
    EXPECT_EQ(read.sent, l.readWith);

    if (l.written == nullptr) {
        return;  // a read-only one's refusal is RefusedWrites' case
    }
    const std::vector<std::uint16_t> zeros(l.values.size(), 0);
    Set(l.device, l.table, l.address, zeros);
    const ToolRun wrote = Tool(l.device, kWriteName, {l.name, std::string("--value=") + l.written});
    EXPECT_EQ(wrote.result.status, 0) << wrote.result.err;
    EXPECT_EQ(wrote.result.err, "");
    EXPECT_EQ(wrote.sent, l.writtenWith);
    EXPECT_EQ(Get(l.device, l.table, l.address, l.values.size()), l.values);
}

INSTANTIATE_TEST_SUITE_P(Devices, Registers, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return std::string(SetUpOf(info.param.device).label) + "_" +
                                    info.param.name;
                         });

// One bit of a word: the drive's control word (holding, written with mask
// write 22 alone) and its status word (input, read-only).
struct BitRow {
    const char* name;
    Table table;
    int address;
    int bit;
};

void PrintTo(const BitRow& b, std::ostream* os)
{
    *os << b.name;
}

class Bits : public FieldDevices, public testing::WithParamInterface<BitRow> {};

// Words with the bit set and clear among others set and clear.
constexpr std::uint16_t kPatterns[] = {0x5A5A, 0xA5A5, 0x0000, 0xFFFF};

TEST_P(Bits, ReadFromTheWordAndWrittenWithoutTouchingTheOthers)
{
    const BitRow& b = GetParam();
    const std::uint16_t mask = static_cast<std::uint16_t>(1u << b.bit);
    for (const std::uint16_t pattern : kPatterns) {
        SCOPED_TRACE(testing::Message() << "word " << std::hex << pattern);
        Set(Device::Drive, b.table, b.address, {pattern});
        const bool set = (pattern & mask) != 0;
        const ToolRun read = Tool(Device::Drive, kReadName, {b.name});
        EXPECT_EQ(read.result.status, 0) << read.result.err;
        EXPECT_EQ(read.result.out, set ? "1\n" : "0\n");
        EXPECT_EQ(read.sent, b.table == Table::Holding ? "3" : "4");

        const ToolRun flip = Tool(Device::Drive, kWriteName, {b.name, set ? "0" : "1"});
        const std::uint16_t flipped = static_cast<std::uint16_t>(pattern ^ mask);
        if (b.table == Table::Holding) {
            EXPECT_EQ(flip.result.status, 0) << flip.result.err;
            EXPECT_EQ(flip.sent, "22");
            EXPECT_EQ(Get(Device::Drive, b.table, b.address, 1),
                      std::vector<std::uint16_t>{flipped});
            // Written as it already is: the word stays.
            const ToolRun again = Tool(Device::Drive, kWriteName, {b.name, set ? "0" : "1"});
            EXPECT_EQ(again.result.status, 0) << again.result.err;
            EXPECT_EQ(again.sent, "22");
            EXPECT_EQ(Get(Device::Drive, b.table, b.address, 1),
                      std::vector<std::uint16_t>{flipped});
        } else {
            EXPECT_EQ(flip.result.status, 255);
            EXPECT_EQ(flip.result.err, Failure("CVM_eWriteName(1, " + std::string(b.name) + ", " +
                                                   (set ? "0" : "1") + ")",
                                               "CVM_REGISTER_READ_ONLY", 1006));
            EXPECT_EQ(flip.sent, "");
            EXPECT_EQ(Get(Device::Drive, b.table, b.address, 1),
                      std::vector<std::uint16_t>{pattern});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drive, Bits,
                         testing::Values(BitRow{"CMD_RUN", Table::Holding, 0x2000, 0},
                                         BitRow{"CMD_REVERSE", Table::Holding, 0x2000, 1},
                                         BitRow{"CMD_JOG", Table::Holding, 0x2000, 2},
                                         BitRow{"CMD_FAULT_RESET", Table::Holding, 0x2000, 7},
                                         BitRow{"CMD_REMOTE", Table::Holding, 0x2000, 15},
                                         BitRow{"STAT_READY", Table::Input, 0x3000, 0},
                                         BitRow{"STAT_RUNNING", Table::Input, 0x3000, 1},
                                         BitRow{"STAT_FAULT", Table::Input, 0x3000, 3}),
                         [](const testing::TestParamInfo<BitRow>& info) {
                             return std::string(info.param.name);
                         });

// The drive refuses function 06. Its map says write_function multiple, so
// one-word registers go out as 16; a map that leaves the default sends 06
// and gets the drive's refusal, and the drive keeps its value.
TEST_F(FieldDevices, ADeviceLackingSingleWritesTakesThemAsMultiple)
{
    Set(Device::Drive, Table::Holding, 0x2001, {1234});
    const ToolRun multiple = Tool(Device::Drive, kWriteName, {"FREQ_REF", "50"});
    EXPECT_EQ(multiple.result.status, 0) << multiple.result.err;
    EXPECT_EQ(multiple.sent, "16");
    EXPECT_EQ(Get(Device::Drive, Table::Holding, 0x2001, 1), std::vector<std::uint16_t>{5000});

    const std::string defaults = state_.Path() + "/drive-default-writes.csv";
    support::WriteFile(defaults,
                       "name,kind,address,type,scale,access,min,max,unit,description\n"
                       "FREQ_REF,holding,0x2001,UINT16,0.01,read-write,0,60,Hz,"
                       "\"Frequency reference, 0.01 Hz\"\n");
    const ToolRun single = ToolWithMap(Device::Drive, defaults, kWriteName, {"FREQ_REF", "25"});
    EXPECT_EQ(single.result.status, 255);
    EXPECT_EQ(single.result.out, "");
    EXPECT_EQ(single.result.err,
              Failure("CVM_eWriteName(1, FREQ_REF, 25)", "CVM_MODBUS_ILLEGAL_FUNCTION", 1022));
    EXPECT_EQ(single.sent, "6");
    EXPECT_EQ(Get(Device::Drive, Table::Holding, 0x2001, 1), std::vector<std::uint16_t>{5000});
    // Reading needs no write function.
    const ToolRun read = ToolWithMap(Device::Drive, defaults, kReadName, {"FREQ_REF"});
    EXPECT_EQ(read.result.out, "50\n");
}

// The controller has no mask write: a bit of its mode word cannot be
// written, and is never written by reading the word and writing it back.
TEST_F(FieldDevices, ADeviceLackingMaskWriteKeepsItsBits)
{
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"MODE_MANUAL", "1"}, {"MODE_AUTOTUNE", "0"}}) {
        SCOPED_TRACE(name);
        Set(Device::Controller, Table::Holding, 9, {0x0031});
        const ToolRun wrote = Tool(Device::Controller, kWriteName, {name, value});
        EXPECT_EQ(wrote.result.status, 255);
        EXPECT_EQ(wrote.result.err, Failure("CVM_eWriteName(1, " + name + ", " + value + ")",
                                            "CVM_MODBUS_ILLEGAL_FUNCTION", 1022));
        EXPECT_EQ(wrote.sent, "22");
        EXPECT_EQ(Get(Device::Controller, Table::Holding, 9, 1),
                  std::vector<std::uint16_t>{0x0031});
    }
    // Its bits still read.
    EXPECT_EQ(Tool(Device::Controller, kReadName, {"MODE_AUTOTUNE"}).result.out, "1\n");
    EXPECT_EQ(Tool(Device::Controller, kReadName, {"MODE_MANUAL"}).result.out, "0\n");
}

// What the map or the value rules out is refused before anything is sent.
struct Refusal {
    const char* label;
    Device device;
    const char* name;
    const char* value;
    Table table;
    int address;
    std::vector<std::uint16_t> held;  // what the device holds there, before and after
    const char* code;
    int number;
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.label;
}

class RefusedWrites : public FieldDevices, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedWrites, SendNothing)
{
    const Refusal& r = GetParam();
    Set(r.device, r.table, r.address, r.held);
    const ToolRun wrote = Tool(r.device, kWriteName, {r.name, std::string("--value=") + r.value});
    EXPECT_EQ(wrote.result.status, support::ExpectedStatus(r.number));
    EXPECT_EQ(wrote.result.out, "");
    EXPECT_EQ(wrote.result.err,
              Failure("CVM_eWriteName(1, " + std::string(r.name) + ", " + r.value + ")", r.code,
                      r.number));
    EXPECT_EQ(wrote.sent, "");
    EXPECT_EQ(Get(r.device, r.table, r.address, r.held.size()), r.held);
}

INSTANTIATE_TEST_SUITE_P(Devices, RefusedWrites,
                         testing::Values(Refusal{"InputRegister",
                                                 Device::Meter,
                                                 "VOLTAGE_L1",
                                                 "230",
                                                 Table::Input,
                                                 0,
                                                 {0x4366, 0x199A},
                                                 "CVM_REGISTER_READ_ONLY",
                                                 1006},
                                         Refusal{"ScaledInputRegister",
                                                 Device::Drive,
                                                 "OUTPUT_FREQ",
                                                 "50",
                                                 Table::Input,
                                                 0x3001,
                                                 {4998},
                                                 "CVM_REGISTER_READ_ONLY",
                                                 1006},
                                         Refusal{"InputCounter",
                                                 Device::RemoteIo,
                                                 "COUNTER1",
                                                 "0",
                                                 Table::Input,
                                                 0,
                                                 {0x3412, 0x7856},
                                                 "CVM_REGISTER_READ_ONLY",
                                                 1006},
                                         Refusal{"DiscreteInput",
                                                 Device::RemoteIo,
                                                 "DI1",
                                                 "0",
                                                 Table::Discrete,
                                                 0,
                                                 {1},
                                                 "CVM_REGISTER_READ_ONLY",
                                                 1006},
                                         Refusal{"ControllerAlarm",
                                                 Device::Controller,
                                                 "HIGH_ALARM",
                                                 "1",
                                                 Table::Discrete,
                                                 0,
                                                 {0},
                                                 "CVM_REGISTER_READ_ONLY",
                                                 1006},
                                         Refusal{"ScaleFactor",
                                                 Device::Inverter,
                                                 "A_SF",
                                                 "-1",
                                                 Table::Holding,
                                                 75,
                                                 {0xFFFE},
                                                 "CVM_REGISTER_READ_ONLY",
                                                 1006},
                                         Refusal{"CoilOfTwo",
                                                 Device::RemoteIo,
                                                 "DO1",
                                                 "2",
                                                 Table::Coil,
                                                 0,
                                                 {0},
                                                 "CVM_INVALID_ARGUMENT",
                                                 1010},
                                         Refusal{"CoilOfMinusOne",
                                                 Device::RemoteIo,
                                                 "DO4",
                                                 "-1",
                                                 Table::Coil,
                                                 3,
                                                 {1},
                                                 "CVM_INVALID_ARGUMENT",
                                                 1010},
                                         Refusal{"CoilOfAHalf",
                                                 Device::Controller,
                                                 "HEATER",
                                                 "0.5",
                                                 Table::Coil,
                                                 0,
                                                 {0},
                                                 "CVM_INVALID_ARGUMENT",
                                                 1010},
                                         Refusal{"BitOfTwo",
                                                 Device::Drive,
                                                 "CMD_RUN",
                                                 "2",
                                                 Table::Holding,
                                                 0x2000,
                                                 {0x8000},
                                                 "CVM_INVALID_ARGUMENT",
                                                 1010},
                                         Refusal{"NotANumber",
                                                 Device::Controller,
                                                 "SETPOINT",
                                                 "nan",
                                                 Table::Holding,
                                                 0,
                                                 {215},
                                                 "CVM_INVALID_ARGUMENT",
                                                 1010}),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.label);
                         });

// The inverter's measurements scale by a power of ten another register
// holds, read at each access: value = raw x 10^sf.
struct ScaleFactorRead {
    const char* label;
    const char* name;
    int address;
    std::vector<std::uint16_t> raw;
    int sfAddress;
    std::int16_t sf;
    const char* printed;
};

void PrintTo(const ScaleFactorRead& r, std::ostream* os)
{
    *os << r.label;
}

std::uint16_t Word(std::int16_t value)
{
    return static_cast<std::uint16_t>(value);
}

class ScaleFactorReads : public FieldDevices,
                         public testing::WithParamInterface<ScaleFactorRead> {};

TEST_P(ScaleFactorReads, GiveRawTimesTenToTheFactor)
{
    const ScaleFactorRead& r = GetParam();
    Set(Device::Inverter, Table::Holding, r.sfAddress, {Word(r.sf)});
    Set(Device::Inverter, Table::Holding, r.address, r.raw);
    const ToolRun read = Tool(Device::Inverter, kReadName, {r.name});
    EXPECT_EQ(read.result.status, 0) << read.result.err;
    EXPECT_EQ(read.result.out, std::string(r.printed) + "\n");
    EXPECT_EQ(read.result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inverter, ScaleFactorReads,
    testing::Values(
        ScaleFactorRead{"CurrentInHundredths", "AC_CURRENT", 71, {2301}, 75, -2, "23.01"},
        ScaleFactorRead{"CurrentInTenths", "AC_CURRENT", 71, {2301}, 75, -1, "230.1"},
        ScaleFactorRead{"CurrentUnscaled", "AC_CURRENT", 71, {2301}, 75, 0, "2301"},
        ScaleFactorRead{"Voltage", "PHASE_VOLTAGE_A", 79, {2304}, 82, -1, "230.4"},
        ScaleFactorRead{"PowerInTens", "AC_POWER", 83, {1234}, 84, 1, "12340"},
        ScaleFactorRead{"PowerDrawn", "AC_POWER", 83, {Word(-500)}, 84, 0, "-500"},
        ScaleFactorRead{"Frequency", "AC_FREQUENCY", 85, {5002}, 86, -2, "50.02"},
        ScaleFactorRead{
            "EnergyInTens", "LIFETIME_ENERGY", 93, {0x075B, 0xCD15}, 95, 1, "1.23457e+09"},
        ScaleFactorRead{
            "EnergyInKilo", "LIFETIME_ENERGY", 93, {0x0000, 0x04D2}, 95, 3, "1.234e+06"}),
    [](const testing::TestParamInfo<ScaleFactorRead>& info) {
        return std::string(info.param.label);
    });

// The power limit is written in the units its factor gives at that moment.
TEST_F(FieldDevices, AScaleFactorRegisterScalesWritesAsItHoldsAtTheTime)
{
    constexpr int kLimit = 187;
    constexpr int kLimitSf = 197;
    struct Case {
        std::int16_t sf;
        const char* value;
        std::uint16_t raw;
        int status;
    };
    for (const Case& c :
         {Case{-1, "75.5", 755, 0}, Case{0, "75.5", 76, 0}, Case{-2, "100", 10000, 0},
          Case{-2, "120", 10000, 201}, Case{-1, "0", 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.value << " at sf " << c.sf);
        Set(Device::Inverter, Table::Holding, kLimitSf, {Word(c.sf)});
        Set(Device::Inverter, Table::Holding, kLimit, {4321});
        const ToolRun wrote = Tool(Device::Inverter, kWriteName, {"POWER_LIMIT", c.value});
        EXPECT_EQ(wrote.result.status, c.status) << wrote.result.err;
        EXPECT_EQ(Get(Device::Inverter, Table::Holding, kLimit, 1),
                  std::vector<std::uint16_t>{c.raw});
        EXPECT_EQ(Get(Device::Inverter, Table::Holding, kLimitSf, 1),
                  std::vector<std::uint16_t>{Word(c.sf)});
        // The factor is read, never written.
        EXPECT_EQ(wrote.sent, "3 6");
    }
}

// A factor no power of ten can be taken from (SunSpec's "not implemented",
// -32768, or one beyond 10) fails the access: nothing printed, nothing written.
TEST_F(FieldDevices, AnUnusableScaleFactorFailsTheAccess)
{
    for (const std::int16_t sf : {std::int16_t{-32768}, std::int16_t{11}, std::int16_t{-11}}) {
        SCOPED_TRACE(sf);
        Set(Device::Inverter, Table::Holding, 75, {Word(sf)});
        Set(Device::Inverter, Table::Holding, 71, {2301});
        const ToolRun read = Tool(Device::Inverter, kReadName, {"AC_CURRENT"});
        EXPECT_EQ(read.result.status, 255);
        EXPECT_EQ(read.result.out, "");
        EXPECT_EQ(read.result.err, Failure("CVM_eReadName(1, AC_CURRENT, &Value)",
                                           "CVM_INVALID_SCALE_FACTOR", 1036));

        Set(Device::Inverter, Table::Holding, 197, {Word(sf)});
        Set(Device::Inverter, Table::Holding, 187, {4321});
        const ToolRun wrote = Tool(Device::Inverter, kWriteName, {"POWER_LIMIT", "50"});
        EXPECT_EQ(wrote.result.status, 255);
        EXPECT_EQ(wrote.result.err,
                  Failure("CVM_eWriteName(1, POWER_LIMIT, 50)", "CVM_INVALID_SCALE_FACTOR", 1036));
        EXPECT_EQ(wrote.sent, "3");
        EXPECT_EQ(Get(Device::Inverter, Table::Holding, 187, 1), std::vector<std::uint16_t>{4321});
    }
}

// A value written is converted to the raw value, rounded to what the
// register holds and, only beyond the map's min-max, clipped with the
// warning; the exit status tells which.
struct Written {
    const char* label;
    Device device;
    const char* name;
    const char* value;
    Table table;
    int address;
    std::vector<std::uint16_t> held;  // afterwards
    int status;
    const char* echoed = nullptr;  // the value as the call's echo shows it, if not as given
};

void PrintTo(const Written& w, std::ostream* os)
{
    *os << w.label;
}

class WrittenValues : public FieldDevices, public testing::WithParamInterface<Written> {};

TEST_P(WrittenValues, AreConvertedRoundedAndClippedToTheMap)
{
    const Written& w = GetParam();
    Set(w.device, w.table, w.address, std::vector<std::uint16_t>(w.held.size(), 0x5555));
    const ToolRun wrote = Tool(w.device, kWriteName, {w.name, std::string("--value=") + w.value});
    EXPECT_EQ(wrote.result.status, w.status);
    EXPECT_EQ(wrote.result.out, "");
    EXPECT_EQ(wrote.result.err, w.status == 0
                                    ? ""
                                    : Failure("CVM_eWriteName(1, " + std::string(w.name) + ", " +
                                                  (w.echoed ? w.echoed : w.value) + ")",
                                              "CVM_VALUE_CLIPPED", 201));
    EXPECT_EQ(Get(w.device, w.table, w.address, w.held.size()), w.held);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, WrittenValues,
    testing::Values(
        Written{"FrequencyAboveMax",
                Device::Drive,
                "FREQ_REF",
                "70",
                Table::Holding,
                0x2001,
                {6000},
                201},
        Written{"FrequencyRounded",
                Device::Drive,
                "FREQ_REF",
                "49.996",
                Table::Holding,
                0x2001,
                {5000},
                0},
        Written{"TorqueRoundsOntoMin",
                Device::Drive,
                "TORQUE_LIMIT",
                "-300.04",
                Table::Holding,
                0x2003,
                {Word(-3000)},
                0},
        Written{"TorqueBelowMin",
                Device::Drive,
                "TORQUE_LIMIT",
                "-300.05",
                Table::Holding,
                0x2003,
                {Word(-3000)},
                201},
        Written{"SetpointToTheTenth",
                Device::Controller,
                "SETPOINT",
                "21.34",
                Table::Holding,
                0,
                {213},
                0},
        Written{"SetpointBelowMin",
                Device::Controller,
                "SETPOINT",
                "-60",
                Table::Holding,
                0,
                {Word(-500)},
                201},
        Written{"CurrentWithOffset",
                Device::Controller,
                "RETRANSMIT_LOW",
                "12",
                Table::Holding,
                3,
                {5000},
                0},
        Written{"CurrentAboveMax",
                Device::Controller,
                "RETRANSMIT_LOW",
                "25",
                Table::Holding,
                3,
                {10000},
                201},
        Written{
            "PeriodAboveMax", Device::Meter, "DEMAND_PERIOD", "120", Table::Holding, 2, {60}, 201},
        Written{"RatioBelowMin", Device::Meter, "CT_PRIMARY", "0", Table::Holding, 10, {0, 1}, 201},
        Written{"CounterBeyondItsType",
                Device::RemoteIo,
                "COUNTER1_PRESET",
                "4294967296",
                Table::Holding,
                0,
                {0xFFFF, 0xFFFF},
                201,
                "4.29497e+09"},
        Written{"LargestUint64",
                Device::RemoteIo,
                "PULSE_TOTAL",
                "18446744073709549568",
                Table::Holding,
                6,
                {0x00F8, 0xFFFF, 0xFFFF, 0xFFFF},
                0},
        Written{"BeyondUint64",
                Device::RemoteIo,
                "PULSE_TOTAL",
                "1.9e19",
                Table::Holding,
                6,
                // Clipped to the type's own limit, 2^64 - 1.
                {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                201,
                "1.9e+19"},
        Written{"LargestInt64",
                Device::RemoteIo,
                "UPDOWN_TOTAL",
                "9223372036854774784",
                Table::Holding,
                10,
                {0xFF7F, 0xFFFF, 0xFFFF, 0x00FC},
                0},
        Written{"BelowInt64",
                Device::RemoteIo,
                "UPDOWN_TOTAL",
                "-9.3e18",
                Table::Holding,
                10,
                {0x0080, 0x0000, 0x0000, 0x0000},
                201,
                "-9.3e+18"},
        Written{"Float64Tenth",
                Device::Meter,
                "TARIFF_PRICE",
                "0.1",
                Table::Holding,
                20,
                {0x999A, 0x9999, 0x9999, 0x3FB9},
                0},
        Written{"BeyondFloat32",
                Device::Meter,
                "NOMINAL_VOLTAGE",
                "1e39",
                Table::Holding,
                14,
                {0x7F7F, 0xFFFF},
                201,
                "1e+39"},
        Written{"CoilOff", Device::RemoteIo, "DO4", "0", Table::Coil, 3, {0}, 0},
        Written{"FilterBelowZero",
                Device::RemoteIo,
                "FILTER_TIME",
                "-1",
                Table::Holding,
                14,
                {0},
                201}),
    [](const testing::TestParamInfo<Written>& info) { return std::string(info.param.label); });

// What a user sees, both streams byte for byte: a read echoing its calls,
// and a write the device refuses.
TEST_F(FieldDevices, EchoTheCallsAndReportTheFailureOnOneLine)
{
    Set(Device::Drive, Table::Holding, 0x2001, {4250});
    const std::string drive = Identifier(Device::Drive);
    const std::string type = ConnectionType();
    const ToolRun read = Tool(Device::Drive, kReadName, {"FREQ_REF"}, true);
    EXPECT_EQ(read.result.status, 0);
    EXPECT_EQ(read.result.out, "CVM_OpenS(CVM_dtANY, " + type + ", " + drive +
                                   ", &handle)\n"
                                   "Handle 1:\n"
                                   "\tdeviceType: CVM_dtANY\n"
                                   "\tconnectionType: " +
                                   type +
                                   "\n"
                                   "\tserialNumber: 0\n" +
                                   Reached(Device::Drive) +
                                   "CVM_eReadName(1, FREQ_REF, &Value)\n"
                                   "42.5\n"
                                   "CVM_Close(1)\n");
    EXPECT_EQ(read.result.err, "");

    Set(Device::Controller, Table::Holding, 9, {0});
    const std::string controller = Identifier(Device::Controller);
    const ToolRun wrote = Tool(Device::Controller, kWriteName, {"MODE_MANUAL", "1"}, true);
    EXPECT_EQ(wrote.result.status, 255);
    EXPECT_EQ(wrote.result.out, "CVM_OpenS(CVM_dtANY, " + type + ", " + controller +
                                    ", &handle)\n"
                                    "Handle 1:\n"
                                    "\tdeviceType: CVM_dtANY\n"
                                    "\tconnectionType: " +
                                    type +
                                    "\n"
                                    "\tserialNumber: 0\n" +
                                    Reached(Device::Controller) +
                                    "CVM_eWriteName(1, MODE_MANUAL, 1)\n"
                                    "CVM_Close(1)\n");
    EXPECT_EQ(wrote.result.err,
              "error - CVM_eWriteName(1, MODE_MANUAL, 1) returned: CVM_MODBUS_ILLEGAL_FUNCTION "
              "(1022)\n");
}

// Each device answers its own unit alone: the same register asked of
// another unit gets no reply, and a write to it changes nothing.
struct OtherUnit {
    Device device;
    int unit;          // not the device's
    const char* name;  // a holding register it takes writes to
    int address;
    std::uint16_t held;
    const char* printed;  // as its own unit gives it
    const char* written;
};

void PrintTo(const OtherUnit& o, std::ostream* os)
{
    *os << SetUpOf(o.device).label << " at unit " << o.unit;
}

class OtherUnits : public FieldDevices, public testing::WithParamInterface<OtherUnit> {};

TEST_P(OtherUnits, GetNoReply)
{
    const OtherUnit& o = GetParam();
    const std::string name = o.name;
    Set(o.device, Table::Holding, o.address, {o.held});
    const std::string other = Identifier(o.device, o.unit);
    const ToolRun read = ToolAt(o.device, other, MapOf(o.device), kReadName, {name}, false, 300);
    EXPECT_EQ(read.result.status, 255);
    EXPECT_EQ(read.result.out, "");
    EXPECT_EQ(read.result.err,
              Failure("CVM_eReadName(1, " + name + ", &Value)", "CVM_NETWORK_TIMEOUT", 1018));
    const ToolRun wrote = ToolAt(o.device, other, MapOf(o.device), kWriteName,
                                 {name, std::string("--value=") + o.written}, false, 300);
    EXPECT_EQ(wrote.result.status, 255);
    EXPECT_EQ(wrote.result.err, Failure("CVM_eWriteName(1, " + name + ", " + o.written + ")",
                                        "CVM_NETWORK_TIMEOUT", 1018));
    EXPECT_EQ(Get(o.device, Table::Holding, o.address, 1), std::vector<std::uint16_t>{o.held});
    // Its own unit still answers.
    EXPECT_EQ(Tool(o.device, kReadName, {name}).result.out, std::string(o.printed) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OtherUnits,
    testing::Values(OtherUnit{Device::Meter, 2, "DEMAND_PERIOD", 2, 15, "15", "30"},
                    OtherUnit{Device::Drive, 1, "FREQ_REF", 0x2001, 4250, "42.5", "10"},
                    OtherUnit{Device::Controller, 247, "SETPOINT", 0, 215, "21.5", "30"},
                    OtherUnit{Device::Inverter, 125, "POWER_LIMIT_ENABLE", 191, 1, "1", "0"},
                    OtherUnit{Device::RemoteIo, 6, "FILTER_TIME", 14, 0x1400, "20", "30"}),
    [](const testing::TestParamInfo<OtherUnit>& info) {
        return std::string(SetUpOf(info.param.device).label) + "_Unit" +
               std::to_string(info.param.unit);
    });

// Mistakes of the command line and names the map does not have reach no
// device.
TEST_F(FieldDevices, NamesAndArgumentsAreCheckedBeforeAnyTraffic)
{
    Set(Device::Meter, Table::Holding, 2, {15});
    const ToolRun missingValue = Tool(Device::Meter, kWriteName, {"DEMAND_PERIOD"});
    EXPECT_EQ(missingValue.result.status, 1);
    EXPECT_EQ(missingValue.sent, "");
    const ToolRun badValue = Tool(Device::Meter, kWriteName, {"DEMAND_PERIOD", "fifteen"});
    EXPECT_EQ(badValue.result.status, 1);
    EXPECT_EQ(badValue.sent, "");
    // A name of another device's map.
    const ToolRun otherMap = Tool(Device::Meter, kReadName, {"FREQ_REF"});
    EXPECT_EQ(otherMap.result.status, 255);
    // The library's hint, naming the map it looked in, then the tool's line.
    const std::string& err = otherMap.result.err;
    EXPECT_EQ(err.substr(0, err.find(" in the map ")), "hint: no register 'FREQ_REF'");
    EXPECT_EQ(err.substr(err.find('\n') + 1),
              Failure("CVM_eReadName(1, FREQ_REF, &Value)", "CVM_INVALID_NAME", 1005));
    EXPECT_EQ(otherMap.sent, "");
    EXPECT_EQ(Get(Device::Meter, Table::Holding, 2, 1), std::vector<std::uint16_t>{15});
}

// A device's map with one cell wrong, as a user editing it might leave it:
// the open fails naming the file, the line and why, and nothing is sent.
struct MapMistake {
    const char* label;
    Device device;
    const char* row;    // the start of the row in the device's map,
    const char* wrong;  // and what it is changed to
    const char* reason;
};

void PrintTo(const MapMistake& m, std::ostream* os)
{
    *os << m.label;
}

class MapMistakes : public FieldDevices, public testing::WithParamInterface<MapMistake> {};

TEST_P(MapMistakes, StopTheOpenBeforeAnyTraffic)
{
    const MapMistake& m = GetParam();
    std::string text = support::ContentOf(MapOf(m.device));
    const auto at = text.find(std::string("\n") + m.row);
    ASSERT_NE(at, std::string::npos) << m.row;
    text.replace(at + 1, std::string(m.row).size(), m.wrong);
    const auto line = std::count(text.begin(), text.begin() + static_cast<long>(at) + 1, '\n') + 1;
    const std::string map = state_.Path() + "/" + SetUpOf(m.device).map;
    support::WriteFile(map, text);

    const ToolRun read = ToolWithMap(m.device, map, kReadName, {"DEMAND_PERIOD"});
    EXPECT_EQ(read.result.status, 255);
    EXPECT_EQ(read.result.out, "");
    EXPECT_EQ(read.result.err, "CVM_REGISTER_MAP: " + map + ":" + std::to_string(line) + ": " +
                                   m.reason + "\n" +
                                   Failure("CVM_OpenS(CVM_dtANY, " + ConnectionType() + ", " +
                                               Identifier(m.device) + ", &handle)",
                                           "CVM_INVALID_REGISTER_MAP", 1034));
    EXPECT_EQ(read.sent, "");
}

INSTANTIATE_TEST_SUITE_P(
    Devices, MapMistakes,
    testing::Values(MapMistake{"InputRegisterWritable", Device::Meter,
                               "VOLTAGE_L2,30003,FLOAT32,ABCD,,,read,",
                               "VOLTAGE_L2,30003,FLOAT32,ABCD,,,read-write,",
                               "input registers are read-only: access 'read-write' is not read"},
                    MapMistake{"DiscreteInputWritable", Device::RemoteIo, "DI2,100002,,,read,",
                               "DI2,100002,,,write,",
                               "discrete inputs are read-only: access 'write' is not read"},
                    MapMistake{"BitBeyondTheWord", Device::Drive, "CMD_REMOTE,holding,0x2000,,15,",
                               "CMD_REMOTE,holding,0x2000,,16,",
                               "bit '16' is not a whole number from 0 to 15"},
                    MapMistake{"ScaleFactorMisspelt", Device::Inverter,
                               "AC_CURRENT,40072,UINT16,A_SF,", "AC_CURRENT,40072,UINT16,AMPS_SF,",
                               "'AC_CURRENT' is scaled by 'AMPS_SF', which is not in the map"}),
    [](const testing::TestParamInfo<MapMistake>& info) { return std::string(info.param.label); });

// -- Devices as they really are: "no value", views, 32-bit bits, SunSpec models --------

// A value the device marks "no value" prints nothing, with the warning
// CVM_NO_VALUE (exit status 202); a value beside the mark reads as usual.
struct Mark {
    const char* name;
    int address;
    std::vector<std::uint16_t> mark;   // words on the wire
    std::vector<std::uint16_t> value;  // words of a value that is none
    const char* printed;
};

void PrintTo(const Mark& m, std::ostream* os)
{
    *os << m.name;
}

class NoValueMarks : public FieldDevices, public testing::WithParamInterface<Mark> {};

TEST_P(NoValueMarks, ReadAsNoValueWithTheWarning)
{
    const Mark& m = GetParam();
    Set(Device::Battery, Table::Holding, m.address, m.mark);
    const ToolRun none = Tool(Device::Battery, kReadName, {m.name});
    EXPECT_EQ(none.result.status, support::ExpectedStatus(202));
    EXPECT_EQ(none.result.out, "");
    EXPECT_EQ(none.result.err, Failure("CVM_eReadName(1, " + std::string(m.name) + ", &Value)",
                                       "CVM_NO_VALUE", 202));
    EXPECT_EQ(none.sent, "3");

    Set(Device::Battery, Table::Holding, m.address, m.value);
    const ToolRun read = Tool(Device::Battery, kReadName, {m.name});
    EXPECT_EQ(read.result.status, 0) << read.result.err;
    EXPECT_EQ(read.result.out, std::string(m.printed) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, NoValueMarks,
    testing::Values(
        Mark{"BAT_CURRENT", 30843, {0x8000, 0x0000}, {0x8000, 0x0001}, "-2.14748e+06"},
        Mark{"BAT_SOC", 30845, {0xFFFF, 0xFFFF}, {0x0000, 0x0057}, "87"},
        Mark{"BAT_TEMP", 30849, {0x8000, 0x0000}, {0x0000, 0x00FD}, "25.3"},
        Mark{"BAT_TEMP_LOW_FIRST", 30851, {0x0000, 0x8000}, {0x8000, 0x0000}, "3276.8"},
        Mark{"CELL_MIN", 30853, {0x8000}, {0x0CE4}, "3300"},
        Mark{"CYCLES", 30854, {0xFFFF}, {0xFFFE}, "65534"},
        Mark{"CHARGED", 30855, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 1234}, "1234"},
        Mark{"BALANCE", 30859, {0x8000, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFF38}, "-200"},
        Mark{"HEALTH", 30863, {0x7FC0, 0x0000}, {0x42B4, 0x0000}, "90"},
        Mark{"DISCHARGED", 30865, {0x0000, 0x0000}, {0x0000, 0x0001}, "1"}),
    [](const testing::TestParamInfo<Mark>& info) { return std::string(info.param.name); });

TEST_F(FieldDevices, AFloatMayHaveAMarkOfItsOwn)
{
    Set(Device::Battery, Table::Holding, 30863, {0xC479, 0xC000});  // -999
    const ToolRun read = Tool(Device::Battery, kReadName, {"HEALTH"});
    EXPECT_EQ(read.result.status, support::ExpectedStatus(202));
    EXPECT_EQ(read.result.out, "");
}

// A scaled value whose scale factor holds its mark is no value either; the
// value and its factor, side by side, come in one request.
TEST_F(FieldDevices, AScaleFactorAtItsMarkGivesNoValue)
{
    Set(Device::Battery, Table::Holding, 30867, {1234, Word(-1)});
    const ToolRun read = Tool(Device::Battery, kReadName, {"DC_POWER"});
    EXPECT_EQ(read.result.status, 0) << read.result.err;
    EXPECT_EQ(read.result.out, "123.4\n");
    EXPECT_EQ(read.sent, "3") << "the value and its factor in one request";

    Set(Device::Battery, Table::Holding, 30868, {0x8000});
    const ToolRun none = Tool(Device::Battery, kReadName, {"DC_POWER"});
    EXPECT_EQ(none.result.status, support::ExpectedStatus(202));
    EXPECT_EQ(none.result.out, "");
    EXPECT_EQ(none.result.err, Failure("CVM_eReadName(1, DC_POWER, &Value)", "CVM_NO_VALUE", 202));
    EXPECT_EQ(none.sent, "3");
}

TEST_F(FieldDevices, AWriteOfAMarkIsRefusedBeforeAnythingIsSent)
{
    Set(Device::Battery, Table::Holding, 30870, {20});
    const ToolRun wrote = Tool(Device::Battery, kWriteName, {"CHARGE_LIMIT", "65535"});
    EXPECT_EQ(wrote.result.status, 255);
    EXPECT_EQ(wrote.result.err,
              Failure("CVM_eWriteName(1, CHARGE_LIMIT, 65535)", "CVM_NO_VALUE_MARKER", 1044));
    EXPECT_EQ(wrote.sent, "");
    EXPECT_EQ(Get(Device::Battery, Table::Holding, 30870, 1), std::vector<std::uint16_t>{20});
}

// A word and its bits, a register raw and scaled: rows that view one
// register read and write the device's words as the register itself.
TEST_F(FieldDevices, ViewsReachTheWordsOfTheRegisterTheyView)
{
    Set(Device::Battery, Table::Holding, 100, {0x0009});
    EXPECT_EQ(Tool(Device::Battery, kReadName, {"OP_STATUS"}).result.out, "9\n");
    EXPECT_EQ(Tool(Device::Battery, kReadName, {"FAULT"}).result.out, "1\n");
    const ToolRun cleared = Tool(Device::Battery, kWriteName, {"RUNNING", "0"});
    EXPECT_EQ(cleared.result.status, 0) << cleared.result.err;
    EXPECT_EQ(cleared.sent, "22");
    EXPECT_EQ(Get(Device::Battery, Table::Holding, 100, 1), std::vector<std::uint16_t>{0x0008});

    Set(Device::Battery, Table::Holding, 130, {Word(-1234)});
    EXPECT_EQ(Tool(Device::Battery, kReadName, {"POWER_RAW"}).result.out, "-1234\n");
    EXPECT_EQ(Tool(Device::Battery, kReadName, {"POWER"}).result.out, "-123.4\n");
    const ToolRun wrote = Tool(Device::Battery, kWriteName, {"POWER", "50.5"});
    EXPECT_EQ(wrote.result.status, 0) << wrote.result.err;
    EXPECT_EQ(Get(Device::Battery, Table::Holding, 130, 1), std::vector<std::uint16_t>{505});
}

// Bit N of a 32-bit register is in the word the register's order puts it
// in, read there and written there alone.
struct WideBit {
    const char* name;
    int word;  // the address of the word that holds it
    std::uint16_t mask;
};

void PrintTo(const WideBit& b, std::ostream* os)
{
    *os << b.name;
}

class WideBits : public FieldDevices, public testing::WithParamInterface<WideBit> {};

TEST_P(WideBits, AreInTheWordTheOrderSays)
{
    const WideBit& b = GetParam();
    const int first = b.word - b.word % 2;  // the register's first word
    Set(Device::Battery, Table::Holding, first, {0x0000, 0x0000});
    Set(Device::Battery, Table::Holding, b.word, {b.mask});
    const ToolRun read = Tool(Device::Battery, kReadName, {b.name});
    EXPECT_EQ(read.result.out, "1\n") << read.result.err;
    EXPECT_EQ(read.sent, "3");

    Set(Device::Battery, Table::Holding, first, {0x5555, 0x5555});
    const ToolRun wrote = Tool(Device::Battery, kWriteName, {b.name, "1"});
    EXPECT_EQ(wrote.result.status, 0) << wrote.result.err;
    EXPECT_EQ(wrote.sent, "22");
    std::vector<std::uint16_t> expected{0x5555, 0x5555};
    expected[static_cast<std::size_t>(b.word - first)] |= b.mask;
    EXPECT_EQ(Get(Device::Battery, Table::Holding, first, 2), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Battery, WideBits,
    testing::Values(WideBit{"ALARM_2", 111, 0x0004}, WideBit{"ALARM_20", 110, 0x0010},
                    WideBit{"WARN_2", 120, 0x0004}, WideBit{"WARN_20", 121, 0x0010}),
    [](const testing::TestParamInfo<WideBit>& info) { return std::string(info.param.name); });

// A SunSpec device's words from `base`: "SunS", each model's ID, length and
// registers (zeros, but for `held`), the end marker.
struct Model {
    int id;
    int length;
};

std::vector<std::uint16_t> SunSpecWords(const std::vector<Model>& models)
{
    std::vector<std::uint16_t> words{0x5375, 0x6E53};
    for (const Model& m : models) {
        words.push_back(static_cast<std::uint16_t>(m.id));
        words.push_back(static_cast<std::uint16_t>(m.length));
        words.insert(words.end(), static_cast<std::size_t>(m.length), 0);
    }
    words.push_back(0xFFFF);
    words.push_back(0);
    return words;
}

// A pymodbus "set" takes a line; a chain goes in parts.
void SetWordsInParts(ChildServer& server, int address, const std::vector<std::uint16_t>& words)
{
    constexpr std::size_t kPart = 100;
    for (std::size_t i = 0; i < words.size(); i += kPart) {
        const std::vector<std::uint16_t> part(
            words.begin() + static_cast<long>(i),
            words.begin() + static_cast<long>(std::min(words.size(), i + kPart)));
        ASSERT_EQ(server.SetWords(address + static_cast<int>(i), part), "ok");
    }
}

class SunSpecInverter : public FieldDevices {
protected:
    void Lay(int base, const std::vector<Model>& models)
    {
        // Whatever an earlier layout left is gone.
        SetWordsInParts(Server(Device::SunSpec), 0, std::vector<std::uint16_t>(400, 0));
        SetWordsInParts(Server(Device::SunSpec), 40000, std::vector<std::uint16_t>(400, 0));
        SetWordsInParts(Server(Device::SunSpec), 50000, std::vector<std::uint16_t>(400, 0));
        SetWordsInParts(Server(Device::SunSpec), base, SunSpecWords(models));
    }
    ToolRun Read(const std::string& name) { return Tool(Device::SunSpec, kReadName, {name}); }
};

// Read where the device has the model, at the first run by walking its
// models; a later run pays one request, its model's header read with the
// value and its scale factor.
TEST_F(SunSpecInverter, ReadsItsModelsWhereTheDeviceHasThem)
{
    Lay(40000, {{1, 66}, {103, 50}, {123, 24}});
    Set(Device::SunSpec, Table::Holding, 40070 + 14, {5710, 0});
    const ToolRun first = Read("W");
    EXPECT_EQ(first.result.status, 0) << first.result.err;
    EXPECT_EQ(first.result.out, "5710\n");
    EXPECT_EQ(first.sent, "3 3 3 3 3 3");
    const ToolRun later = Read("W");
    EXPECT_EQ(later.result.out, "5710\n");
    EXPECT_EQ(later.sent, "3");

    Set(Device::SunSpec, Table::Holding, 40070 + 2, {2478});
    Set(Device::SunSpec, Table::Holding, 40070 + 6, {Word(-2)});
    const ToolRun current = Read("A");
    EXPECT_EQ(current.result.out, "24.78\n");
    EXPECT_EQ(current.sent, "3");

    // Not implemented: the type's mark, or the factor's.
    Set(Device::SunSpec, Table::Holding, 40070 + 14, {0x8000});
    const ToolRun none = Read("W");
    EXPECT_EQ(none.result.status, support::ExpectedStatus(202));
    EXPECT_EQ(none.result.out, "");
    Set(Device::SunSpec, Table::Holding, 40070 + 6, {0x8000});
    EXPECT_EQ(Read("A").result.status, support::ExpectedStatus(202));

    // A write goes where the model is.
    Set(Device::SunSpec, Table::Holding, 40122 + 23, {0});
    const ToolRun wrote = Tool(Device::SunSpec, kWriteName, {"WMaxLimPct", "80"});
    EXPECT_EQ(wrote.result.status, 0) << wrote.result.err;
    EXPECT_EQ(Get(Device::SunSpec, Table::Holding, 40122 + 5, 1), std::vector<std::uint16_t>{80});
}

// A firmware update puts model 120 before 103: the kept chain is found out
// by the header read with the value, and the models walked again.
TEST_F(SunSpecInverter, AChainThatChangedBetweenRunsIsWalkedAgain)
{
    Lay(40000, {{1, 66}, {103, 50}});
    Set(Device::SunSpec, Table::Holding, 40070 + 14, {4321, 0});
    EXPECT_EQ(Read("W").result.out, "4321\n");

    Lay(40000, {{1, 66}, {120, 26}, {103, 50}});
    Set(Device::SunSpec, Table::Holding, 40098 + 14, {5710, 0});
    Set(Device::SunSpec, Table::Holding, 40098 + 38, {4});
    const ToolRun after = Read("W");
    EXPECT_EQ(after.result.status, 0) << after.result.err;
    EXPECT_EQ(after.result.out, "5710\n");
    EXPECT_EQ(after.sent, "3 3 3 3 3 3 3");
    const ToolRun state = Read("St");
    EXPECT_EQ(state.result.out, "4\n");
    EXPECT_EQ(state.sent, "3");
}

TEST_F(SunSpecInverter, FindsTheModelsAtZeroAndAt50000)
{
    for (const int base : {0, 50000}) {
        SCOPED_TRACE(base);
        Lay(base, {{103, 50}});
        Set(Device::SunSpec, Table::Holding, base + 2 + 14, {1500, 0});
        const ToolRun read = Read("W");
        EXPECT_EQ(read.result.out, "1500\n") << read.result.err;
    }
}

TEST_F(SunSpecInverter, ADeviceThatIsNotSunSpecSaysSo)
{
    Lay(40000, {{103, 50}});
    Set(Device::SunSpec, Table::Holding, 40000, {0, 0});
    const ToolRun read = Read("W");
    EXPECT_EQ(read.result.status, 255);
    EXPECT_EQ(read.result.out, "");
    EXPECT_EQ(read.result.err, Failure("CVM_eReadName(1, W, &Value)", "CVM_NOT_SUNSPEC", 1045));
    EXPECT_EQ(read.sent, "3 3 3") << "40000, 0 and 50000, and nothing at a guessed address";
}

TEST_F(SunSpecInverter, AModelTheDeviceLacksIsMissing)
{
    Lay(40000, {{1, 66}, {103, 50}, {160, 28}});
    const ToolRun lacking = Tool(Device::SunSpec, kWriteName, {"WMaxLimPct", "50"});
    EXPECT_EQ(lacking.result.status, 255);
    EXPECT_EQ(lacking.result.err,
              Failure("CVM_eWriteName(1, WMaxLimPct, 50)", "CVM_SUNSPEC_MODEL_MISSING", 1046));
    // One module where the map wants the second.
    const ToolRun module = Read("DCA_2");
    EXPECT_EQ(module.result.err,
              Failure("CVM_eReadName(1, DCA_2, &Value)", "CVM_SUNSPEC_MODEL_MISSING", 1046));
    EXPECT_EQ(module.sent.find("16"), std::string::npos);
}

}  // namespace

// Besides the test's own options, --transport=tcp (the default) or
// --transport=rtu.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--transport=rtu") {
            gTransport = Transport::Rtu;
        } else if (arg != "--transport=tcp") {
            std::cerr << argv[0] << ": unknown argument '" << arg
                      << "' (--transport=tcp or --transport=rtu)\n";
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
