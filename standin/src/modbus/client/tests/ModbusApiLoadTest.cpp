// Loading libmodbus at run time, and what a network device does without it.
#include "modbus/ModbusApi.h"
#include "modbus/ModbusClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace corvane_sim;

TEST(ModbusApiLoad, ResolvesEveryFunctionOfTheSystemLibrary)
{
    const auto api = SystemModbusApi();
    ASSERT_NE(api, nullptr);
    EXPECT_NE(api->new_tcp_pi, nullptr);
    EXPECT_NE(api->set_socket, nullptr);
    EXPECT_NE(api->set_response_timeout, nullptr);
    EXPECT_NE(api->set_byte_timeout, nullptr);
    EXPECT_NE(api->receive_confirmation, nullptr);
    EXPECT_NE(api->close, nullptr);
    EXPECT_NE(api->free, nullptr);
    EXPECT_EQ(SystemModbusApi(), api);
}

TEST(ModbusApiLoad, MissingLibraryGivesNoTable)
{
    EXPECT_EQ(ModbusApi::Load("corvane-no-such-modbus", 5), nullptr);
}

TEST(ModbusApiLoad, LibraryWithoutTheFunctionsGivesNoTable)
{
    EXPECT_EQ(ModbusApi::Load("c", 6), nullptr);
}

TEST(ModbusClientWithoutLibrary, EveryCallIsNetworkUnavailable)
{
    ModbusClient client(Endpoint{"127.0.0.1", 1502, true},
                        ModbusApi::Load("corvane-no-such-modbus", 5));
    EXPECT_EQ(client.Connect(100), Status::NetworkUnavailable);
    std::uint16_t word = 0;
    EXPECT_EQ(client.ReadHoldingRegisters(1000, 1, &word, 100), Status::NetworkUnavailable);
    EXPECT_EQ(client.ReadInputRegisters(1000, 1, &word, 100), Status::NetworkUnavailable);
    std::vector<bool> bits;
    EXPECT_EQ(client.ReadCoils(1000, 1, bits, 100), Status::NetworkUnavailable);
    EXPECT_EQ(client.ReadDiscreteInputs(1000, 1, bits, 100), Status::NetworkUnavailable);
    EXPECT_EQ(client.WriteSingleRegister(1000, 1, 100), Status::NetworkUnavailable);
    EXPECT_EQ(client.WriteMultipleRegisters(1000, std::vector<std::uint16_t>{1}, 100),
              Status::NetworkUnavailable);
    EXPECT_EQ(client.WriteSingleCoil(1000, true, 100), Status::NetworkUnavailable);
    EXPECT_EQ(client.WriteMultipleCoils(1000, {true, false}, 100), Status::NetworkUnavailable);
    EXPECT_EQ(client.MaskWriteRegister(1000, 0xFFFE, 0x0001, 100), Status::NetworkUnavailable);
}

}  // namespace
