// What each agent cannot be told is listed, register by register, and left
// out of its configuration; what it can is there.
#include "AgentExport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace corvane_sim;

Register Row(const char* name, RegisterKind kind, int address, DataType type, Access access)
{
    RowCells row;
    row.name = name;
    row.kind = kind;
    row.address = address;
    row.type = type;
    row.access = access;
    return RegisterOfRow(row);
}

std::vector<Register> Registers()
{
    std::vector<Register> registers{
        Row("PLAIN", RegisterKind::Input, 0, DataType::Float32, Access::Read),
        Row("COIL", RegisterKind::Coil, 0, DataType::Bool, Access::ReadWrite),
        Row("SWAPPED", RegisterKind::Holding, 10, DataType::UInt32, Access::Read),
        Row("DOUBLE", RegisterKind::Holding, 20, DataType::Float64, Access::Read),
        Row("SHIFTED", RegisterKind::Holding, 30, DataType::Int16, Access::Read),
        Row("COMMAND", RegisterKind::Holding, 31, DataType::UInt16, Access::Write),
    };
    registers[2].byteOrder = ByteOrder::BADC;
    registers[4].offset = -40;
    registers[4].scale = 0.1;
    return registers;
}

const Endpoint kDevice{"192.0.2.7", 502, true, 9, true};

TEST(CollectdConfig, SaysWhatItLeavesOut)
{
    const AgentConfig config = CollectdConfig(Registers(), kDevice, "meter");
    EXPECT_EQ(config.leftOut,
              (std::vector<std::string>{
                  "COIL: a coil: collectd's modbus plugin reads holding and input registers only",
                  "SWAPPED: byte order BADC, which collectd's modbus plugin does not take for "
                  "UINT32",
                  "DOUBLE: FLOAT64, a type collectd's modbus plugin does not read",
                  "COMMAND: write-only: nothing to collect"}));
    EXPECT_NE(config.text.find("  <Data \"PLAIN\">\n    RegisterBase 0\n    RegisterType Float\n"
                               "    RegisterCmd ReadInput\n"),
              std::string::npos);
    EXPECT_NE(config.text.find("    Scale 0.1\n    Shift -40\n"), std::string::npos);
    EXPECT_NE(config.text.find("    Address \"192.0.2.7\"\n    Port \"502\"\n    <Slave 9>\n"),
              std::string::npos);
}

TEST(CollectdConfig, SaysALineFormatItCannotTake)
{
    SerialLine line;
    line.port = "/dev/ttyUSB0";
    line.baud = 9600;
    const AgentConfig config = CollectdConfig(Registers(), line, "meter");
    EXPECT_EQ(config.leftOut.back(),
              "the line's format: collectd's modbus plugin takes 8N1 lines only, and 8E1 cannot "
              "be said");
    EXPECT_NE(config.text.find("    Device \"/dev/ttyUSB0\"\n    Baudrate 9600\n"),
              std::string::npos);
}

TEST(TelegrafConfig, SaysWhatItLeavesOut)
{
    const AgentConfig config = TelegrafConfig(Registers(), kDevice, "meter");
    EXPECT_EQ(config.leftOut, (std::vector<std::string>{
                                  "SHIFTED: an offset, which Telegraf's Modbus input cannot add",
                                  "COMMAND: write-only: nothing to collect"}));
    EXPECT_NE(config.text.find("    register = \"holding\"\n    byte_order = \"BADC\"\n"
                               "    fields = [\n      { address=10, name=\"SWAPPED\", "
                               "type=\"UINT32\" },\n"),
              std::string::npos);
    EXPECT_NE(config.text.find("{ address=0, name=\"COIL\" }"), std::string::npos);
    EXPECT_NE(config.text.find("type=\"FLOAT64\""), std::string::npos);
}

// A SunSpec row's address is the device's to say: no agent is given one.
TEST(AgentConfigs, LeaveOutSunSpecRows)
{
    Register w = Row("W", RegisterKind::Holding, 14, DataType::Int16, Access::Read);
    w.sunspecModel = 103;
    const std::vector<Register> registers{w};
    const std::vector<std::string> leftOut{
        "W: in SunSpec model 103, whose address the device says, which the agent cannot find"};
    const AgentConfig collectd = CollectdConfig(registers, kDevice, "inverter");
    EXPECT_EQ(collectd.leftOut, leftOut);
    EXPECT_EQ(collectd.text.find("RegisterBase"), std::string::npos);
    const AgentConfig telegraf = TelegrafConfig(registers, kDevice, "inverter");
    EXPECT_EQ(telegraf.leftOut, leftOut);
    EXPECT_EQ(telegraf.text.find("address=14"), std::string::npos);
}

}  // namespace
