// The Modbus clients, over TCP and over a serial line (RTU, on a
// pseudo-terminal pair), against a server we did not write (pymodbus): each
// function reaches its own table, with the protocol's largest counts, and a
// device that lacks a function says so and keeps what it holds.
#include "modbus/ModbusApi.h"
#include "modbus/ModbusClient.h"
#include "modbus/RtuClient.h"
#include "modbus/protocol/Pdu.h"
#include "support/ChildServer.h"
#include "support/Peers.h"
#include "support/SerialPair.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace corvane_sim;
using support::ChildServer;
using support::MissingPython;

namespace {

constexpr int kTimeoutMs = 3000;
constexpr int kTableSize = 4000;

enum class Line {
    Tcp,
    Rtu
};

std::ostream& operator<<(std::ostream& os, Line line)
{
    return os << (line == Line::Tcp ? "Tcp" : "Rtu");
}

// A pymodbus device: its four tables, each kTableSize long, and the
// functions it lacks; over TCP on loopback, or over RTU at the far end of
// a pseudo-terminal pair.
class Device {
public:
    explicit Device(Line line, const std::vector<int>& lacking = {}) : line_(line)
    {
        std::vector<std::string> argv{TEST_PYTHON, PYMODBUS_SERVER, "--size",
                                      std::to_string(kTableSize)};
        if (line == Line::Rtu) {
            pair_ = std::make_unique<support::SerialPair>();
            argv.insert(argv.end(), {"--serial", pair_->A(), "--baud", "115200"});
        }
        for (const int function : lacking) {
            argv.push_back("--lacking");
            argv.push_back(std::to_string(function));
        }
        server_ = std::make_unique<ChildServer>(argv);
    }

    // A client of the device, connected.
    std::unique_ptr<ModbusTransport> Client() const
    {
        if (line_ == Line::Tcp) {
            return std::make_unique<ModbusClient>(Endpoint{"127.0.0.1", server_->Port(), true},
                                                  SystemModbusApi());
        }
        SerialLine serial;
        serial.port = pair_->B();
        serial.baud = 115200;
        serial.parity = 'N';  // a pseudo-terminal has none for pymodbus to set
        auto client = std::make_unique<RtuClient>(serial, SystemModbusApi());
        EXPECT_EQ(client->Open(kTimeoutMs), Status::Ok);
        return client;
    }

    // Values of `table` (holding, input, coil, discrete) as the device holds them.
    void Set(const std::string& table, int address, const std::vector<int>& values)
    {
        std::ostringstream line;
        line << "set " << table << " " << address;
        for (const int value : values) {
            line << " " << value;
        }
        ASSERT_EQ(server_->SendCommand(line.str()), "ok");
    }
    std::vector<int> Get(const std::string& table, int address, int count)
    {
        std::istringstream line(server_->SendCommand(
            "get " + table + " " + std::to_string(address) + " " + std::to_string(count)));
        std::vector<int> values;
        for (int value = 0; line >> value;) {
            values.push_back(value);
        }
        return values;
    }

private:
    Line line_;
    std::unique_ptr<support::SerialPair> pair_;
    std::unique_ptr<ChildServer> server_;
};

class ModbusClientOver : public testing::TestWithParam<Line> {
protected:
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
        if (GetParam() == Line::Rtu) {
            CVM_SKIP_IF_MISSING(support::MissingSocat());
        }
    }
};

std::vector<int> Ints(const std::vector<std::uint16_t>& words)
{
    return {words.begin(), words.end()};
}
std::vector<int> Ints(const std::vector<bool>& bits)
{
    return {bits.begin(), bits.end()};
}

// Every table holds something else at the same address: each read gets its own.
TEST_P(ModbusClientOver, EachReadReachesItsOwnTable)
{
    Device device(GetParam());
    device.Set("holding", 100, {0x1234, 0x5678});
    device.Set("input", 100, {0x4366, 0x8000});
    device.Set("coil", 100, {1, 0, 1});
    device.Set("discrete", 100, {0, 1, 1});
    const auto transport = device.Client();
    ModbusTransport& client = *transport;

    std::vector<std::uint16_t> words(2);
    ASSERT_EQ(client.ReadHoldingRegisters(100, 2, words.data(), kTimeoutMs), Status::Ok);
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0x1234, 0x5678}));
    ASSERT_EQ(client.ReadInputRegisters(100, 2, words.data(), kTimeoutMs), Status::Ok);
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0x4366, 0x8000}));
    std::vector<bool> bits;
    ASSERT_EQ(client.ReadCoils(100, 3, bits, kTimeoutMs), Status::Ok);
    EXPECT_EQ(bits, (std::vector<bool>{1, 0, 1}));
    ASSERT_EQ(client.ReadDiscreteInputs(100, 3, bits, kTimeoutMs), Status::Ok);
    EXPECT_EQ(bits, (std::vector<bool>{0, 1, 1}));
}

// The most one request may carry, both ways.
TEST_P(ModbusClientOver, ReadsAndWritesTheLargestCounts)
{
    Device device(GetParam());
    std::vector<int> pattern(2000);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = i % 3 == 0 || i % 7 == 0 ? 1 : 0;
    }
    device.Set("discrete", 1000, pattern);
    std::vector<int> registers(125);
    for (std::size_t i = 0; i < registers.size(); ++i) {
        registers[i] = static_cast<int>(0x0101 * i);
    }
    device.Set("input", 1000, registers);
    const auto transport = device.Client();
    ModbusTransport& client = *transport;

    std::vector<bool> bits;
    ASSERT_EQ(client.ReadDiscreteInputs(1000, 2000, bits, kTimeoutMs), Status::Ok);
    EXPECT_EQ(Ints(bits), pattern);
    std::vector<std::uint16_t> words(125);
    ASSERT_EQ(client.ReadInputRegisters(1000, 125, words.data(), kTimeoutMs), Status::Ok);
    EXPECT_EQ(Ints(words), registers);

    const std::vector<bool> coils(pattern.begin(), pattern.begin() + 1968);
    ASSERT_EQ(client.WriteMultipleCoils(5, coils, kTimeoutMs), Status::Ok);
    EXPECT_EQ(device.Get("coil", 5, 1968), Ints(coils));
    ASSERT_EQ(client.ReadCoils(5, 2000, bits, kTimeoutMs), Status::Ok);
    EXPECT_EQ(std::vector<bool>(bits.begin(), bits.begin() + 1968), coils);
}

struct WriteCase {
    const char* name;
    std::function<Status(ModbusTransport&)> write;
    const char* table;
    int address;
    std::vector<int> before;  // what the table holds from `address` on, before and after
    std::vector<int> after;
};

std::ostream& operator<<(std::ostream& os, const WriteCase& c)
{
    return os << c.name;
}

class EachWrite : public testing::TestWithParam<std::tuple<Line, WriteCase>> {
protected:
    void SetUp() override
    {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
        if (std::get<0>(GetParam()) == Line::Rtu) {
            CVM_SKIP_IF_MISSING(support::MissingSocat());
        }
    }
};

TEST_P(EachWrite, ChangesWhatItNamesAndNothingElse)
{
    const WriteCase& c = std::get<1>(GetParam());
    Device device(std::get<0>(GetParam()));
    device.Set(c.table, c.address, c.before);
    const auto transport = device.Client();
    ModbusTransport& client = *transport;
    ASSERT_EQ(c.write(client), Status::Ok);
    EXPECT_EQ(device.Get(c.table, c.address, static_cast<int>(c.after.size())), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    ModbusClients, EachWrite,
    testing::Combine(
        testing::Values(Line::Tcp, Line::Rtu),
        testing::Values(
            WriteCase{
                "OneRegister",
                [](ModbusTransport& c) { return c.WriteSingleRegister(11, 0xBEEF, kTimeoutMs); },
                "holding",
                10,
                {1, 2, 3},
                {1, 0xBEEF, 3}},
            WriteCase{"SeveralRegisters",
                      [](ModbusTransport& c) {
                          return c.WriteMultipleRegisters(11, {0xFFFF, 0x0001}, kTimeoutMs);
                      },
                      "holding",
                      10,
                      {1, 2, 3, 4},
                      {1, 0xFFFF, 0x0001, 4}},
            WriteCase{
                "OneRegisterAsSeveral",
                [](ModbusTransport& c) { return c.WriteMultipleRegisters(11, {7}, kTimeoutMs); },
                "holding",
                10,
                {1, 2, 3},
                {1, 7, 3}},
            WriteCase{"SetACoil",
                      [](ModbusTransport& c) { return c.WriteSingleCoil(21, true, kTimeoutMs); },
                      "coil",
                      20,
                      {0, 0, 0},
                      {0, 1, 0}},
            WriteCase{"ClearACoil",
                      [](ModbusTransport& c) { return c.WriteSingleCoil(21, false, kTimeoutMs); },
                      "coil",
                      20,
                      {1, 1, 1},
                      {1, 0, 1}},
            WriteCase{
                "TenCoilsAcrossTwoBytes",
                [](ModbusTransport& c) {
                    return c.WriteMultipleCoils(21, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0}, kTimeoutMs);
                },
                "coil",
                20,
                std::vector<int>(12, 0),
                {0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0}},
            WriteCase{"MaskWriteAsTheProtocolsExample",
                      [](ModbusTransport& c) {
                          return c.MaskWriteRegister(31, 0x00F2, 0x0025, kTimeoutMs);
                      },
                      "holding",
                      30,
                      {5, 0x0012, 6},
                      {5, 0x0017, 6}},
            WriteCase{"MaskWriteSetsOneBit",
                      [](ModbusTransport&
                             c) { return c.MaskWriteRegister(31, 0xFFF7, 0x0008, kTimeoutMs); },
                      "holding",
                      30,
                      {0, 0x8001, 0},
                      {0, 0x8009, 0}},
            WriteCase{"MaskWriteClearsOneBit",
                      [](ModbusTransport&
                             c) { return c.MaskWriteRegister(31, 0x7FFF, 0x0000, kTimeoutMs); },
                      "holding",
                      30,
                      {0, 0x8001, 0},
                      {0, 0x0001, 0}})),
    [](const testing::TestParamInfo<std::tuple<Line, WriteCase>>& info) {
        std::ostringstream name;
        name << std::get<0>(info.param) << "_" << std::get<1>(info.param).name;
        return name.str();
    });

// A device without mask write, or without write single register, refuses
// it: the caller hears so, the register keeps its value, and the
// connection serves the next request.
TEST_P(ModbusClientOver, ADeviceLackingAFunctionRefusesItAndKeepsItsValue)
{
    Device device(GetParam(), {kMaskWriteRegister, kWriteSingleRegister});
    device.Set("holding", 40, {0x00FF});
    const auto transport = device.Client();
    ModbusTransport& client = *transport;

    EXPECT_EQ(client.MaskWriteRegister(40, 0xFFFE, 0x0000, kTimeoutMs),
              Status::ModbusIllegalFunction);
    EXPECT_EQ(client.WriteSingleRegister(40, 0x0000, kTimeoutMs), Status::ModbusIllegalFunction);
    EXPECT_EQ(device.Get("holding", 40, 1), std::vector<int>{0x00FF});

    EXPECT_EQ(client.WriteMultipleRegisters(40, {0x00FE}, kTimeoutMs), Status::Ok);
    EXPECT_EQ(device.Get("holding", 40, 1), std::vector<int>{0x00FE});
}

// Past the end of a table: the device's refusal, for each table.
TEST_P(ModbusClientOver, AddressesADeviceLacksAreItsRefusal)
{
    Device device(GetParam());
    const auto transport = device.Client();
    ModbusTransport& client = *transport;
    std::uint16_t word = 0;
    std::vector<bool> bits;
    EXPECT_EQ(client.ReadInputRegisters(kTableSize, 1, &word, kTimeoutMs),
              Status::ModbusIllegalDataAddress);
    EXPECT_EQ(client.ReadCoils(kTableSize - 1, 2, bits, kTimeoutMs),
              Status::ModbusIllegalDataAddress);
    EXPECT_EQ(client.ReadDiscreteInputs(kTableSize, 1, bits, kTimeoutMs),
              Status::ModbusIllegalDataAddress);
    EXPECT_EQ(client.WriteSingleCoil(kTableSize, true, kTimeoutMs),
              Status::ModbusIllegalDataAddress);
    EXPECT_EQ(client.MaskWriteRegister(kTableSize, 0, 0, kTimeoutMs),
              Status::ModbusIllegalDataAddress);
}

INSTANTIATE_TEST_SUITE_P(ModbusClients, ModbusClientOver, testing::Values(Line::Tcp, Line::Rtu),
                         [](const testing::TestParamInfo<Line>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

}  // namespace
