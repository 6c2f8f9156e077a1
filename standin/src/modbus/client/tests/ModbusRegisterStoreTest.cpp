// A network device's registers as its store lays them on the line: each a
// block of holding registers at its address, its words in the register's
// order; and the line's failures as the statuses callers get.
#include "modbus/ModbusRegisterStore.h"
#include "modbus/ModbusTransport.h"
#include "modbus/protocol/Pdu.h"
#include "registers/RegisterAccess.h"
#include "registers/RegisterMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace {

// A device's four tables in memory, and every request made of them.
class FakeTransport final : public ModbusTransport {
public:
    struct Request {
        std::uint8_t function;
        int address;
        int count;
        int timeoutMs;
    };

    Status ReadHoldingRegisters(int address, int count, std::uint16_t* words,
                                int timeoutMs) override
    {
        return Read(kReadHoldingRegisters, registers, address, count, words, timeoutMs);
    }
    Status ReadInputRegisters(int address, int count, std::uint16_t* words, int timeoutMs) override
    {
        return Read(kReadInputRegisters, inputRegisters, address, count, words, timeoutMs);
    }
    Status ReadCoils(int address, int count, std::vector<bool>& bits, int timeoutMs) override
    {
        bits.resize(static_cast<std::size_t>(count));
        return Read(kReadCoils, coils, address, count, bits.begin(), timeoutMs);
    }
    Status ReadDiscreteInputs(int address, int count, std::vector<bool>& bits,
                              int timeoutMs) override
    {
        bits.resize(static_cast<std::size_t>(count));
        return Read(kReadDiscreteInputs, discreteInputs, address, count, bits.begin(), timeoutMs);
    }
    Status WriteSingleRegister(int address, std::uint16_t word, int timeoutMs) override
    {
        return Write(kWriteSingleRegister, registers, address, std::vector<std::uint16_t>{word},
                     timeoutMs);
    }
    Status WriteMultipleRegisters(int address, const std::vector<std::uint16_t>& words,
                                  int timeoutMs) override
    {
        return Write(kWriteMultipleRegisters, registers, address, words, timeoutMs);
    }
    Status WriteSingleCoil(int address, bool on, int timeoutMs) override
    {
        return Write(kWriteSingleCoil, coils, address, std::vector<bool>{on}, timeoutMs);
    }
    Status WriteMultipleCoils(int address, const std::vector<bool>& bits, int timeoutMs) override
    {
        return Write(kWriteMultipleCoils, coils, address, bits, timeoutMs);
    }
    Status MaskWriteRegister(int address, std::uint16_t andMask, std::uint16_t orMask,
                             int timeoutMs) override
    {
        std::uint16_t word = 0;
        if (const Status rc = Read(kMaskWriteRegister, registers, address, 1, &word, timeoutMs);
            rc != Status::Ok) {
            return rc;
        }
        registers[address] = MaskedWord(word, andMask, orMask);
        return Status::Ok;
    }

    // The words from `address` on, as many as asked.
    std::vector<std::uint16_t> WordsAt(int address, int count) const
    {
        std::vector<std::uint16_t> words;
        for (int i = 0; i < count; ++i) {
            const auto held = registers.find(address + i);
            words.push_back(held == registers.end() ? 0xDEAD : held->second);
        }
        return words;
    }

    std::map<int, std::uint16_t> registers;  // holding
    std::map<int, std::uint16_t> inputRegisters;
    std::map<int, bool> coils;
    std::map<int, bool> discreteInputs;
    std::vector<Request> requests;
    Status failure = Status::Ok;
    // Functions the device answers with exception 1.
    std::set<std::uint8_t> lacking;

private:
    Status Answer(std::uint8_t function, int address, int count, int timeoutMs)
    {
        requests.push_back({function, address, count, timeoutMs});
        if (lacking.count(function) != 0) {
            return Status::ModbusIllegalFunction;
        }
        return failure;
    }

    template <typename Value, typename Out>
    Status Read(std::uint8_t function, const std::map<int, Value>& table, int address, int count,
                Out out, int timeoutMs)
    {
        if (const Status rc = Answer(function, address, count, timeoutMs); rc != Status::Ok) {
            return rc;
        }
        for (int i = 0; i < count; ++i, ++out) {
            const auto held = table.find(address + i);
            if (held == table.end()) {
                return Status::ModbusIllegalDataAddress;
            }
            *out = held->second;
        }
        return Status::Ok;
    }

    template <typename Value>
    Status Write(std::uint8_t function, std::map<int, Value>& table, int address,
                 const std::vector<Value>& values, int timeoutMs)
    {
        if (const Status rc = Answer(function, address, static_cast<int>(values.size()), timeoutMs);
            rc != Status::Ok) {
            return rc;
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            table[address + static_cast<int>(i)] = values[i];
        }
        return Status::Ok;
    }
};

Register Reg(const char* name, int address, DataType type, ByteOrder order, int count = 1)
{
    Register reg{name, address, type, Access::ReadWrite, -1e9, 1e9, 0, "", count};
    reg.byteOrder = order;
    return reg;
}

// A device whose map has a register of each layout, and its store.
class NetworkStore : public testing::Test {
protected:
    NetworkStore()
        : map_({Reg("U16", 10, DataType::UInt16, ByteOrder::ABCD),
                Reg("U32", 20, DataType::UInt32, ByteOrder::ABCD),
                Reg("U32_LOW_FIRST", 22, DataType::UInt32, ByteOrder::CDAB),
                Reg("I32", 30, DataType::Int32, ByteOrder::ABCD),
                Reg("I32_LOW_FIRST", 32, DataType::Int32, ByteOrder::CDAB),
                Reg("F32", 40, DataType::Float32, ByteOrder::ABCD),
                Reg("F32_LOW_FIRST", 42, DataType::Float32, ByteOrder::CDAB),
                Reg("BYTES", 50, DataType::Byte, ByteOrder::ABCD, 5)})
    {
        auto line = std::make_unique<FakeTransport>();
        line_ = line.get();
        store_ =
            std::make_unique<ModbusRegisterStore>(std::move(line), [this] { return timeoutMs_; });
    }

    const Register& At(const std::string& name) const { return *map_.FindByName(name); }

    RegisterMap map_;
    int timeoutMs_ = 3000;
    FakeTransport* line_ = nullptr;  // the store's
    std::unique_ptr<ModbusRegisterStore> store_;
};

struct LayoutCase {
    const char* name;
    std::vector<double> values;
    std::vector<std::uint16_t> words;
    std::uint8_t writeFunction;
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c)
{
    return os << c.name;
}

class WordLayout : public NetworkStore, public testing::WithParamInterface<LayoutCase> {};

// Written, the values go as one request of the register's words at its
// address (function 6 for one word, 16 for more); read, those words give the values back, with one
// request alike.
TEST_P(WordLayout, IsTheRegistersBothWays)
{
    const LayoutCase& c = GetParam();
    const Register& reg = At(c.name);
    const int words = static_cast<int>(c.words.size());

    store_->Save(reg, c.values);
    ASSERT_EQ(line_->requests.size(), 1u);
    EXPECT_EQ(int{line_->requests[0].function}, int{c.writeFunction});
    EXPECT_EQ(line_->requests[0].address, reg.address);
    EXPECT_EQ(line_->requests[0].count, words);
    EXPECT_EQ(line_->WordsAt(reg.address, words), c.words);
    EXPECT_EQ(line_->registers.size(), c.words.size()) << "no word beyond the register's";

    line_->requests.clear();
    EXPECT_EQ(store_->Load(reg), c.values);
    ASSERT_EQ(line_->requests.size(), 1u);
    EXPECT_EQ(int{line_->requests[0].function}, int{kReadHoldingRegisters});
    EXPECT_EQ(line_->requests[0].address, reg.address);
    EXPECT_EQ(line_->requests[0].count, words);
}

INSTANTIATE_TEST_SUITE_P(
    NetworkStore, WordLayout,
    testing::Values(
        LayoutCase{"U16", {4660}, {0x1234}, kWriteSingleRegister},
        LayoutCase{"U32", {65536 + 2}, {0x0001, 0x0002}, kWriteMultipleRegisters},
        LayoutCase{"U32_LOW_FIRST", {65536 + 2}, {0x0002, 0x0001}, kWriteMultipleRegisters},
        LayoutCase{"I32", {-2}, {0xFFFF, 0xFFFE}, kWriteMultipleRegisters},
        LayoutCase{"I32_LOW_FIRST", {-2}, {0xFFFE, 0xFFFF}, kWriteMultipleRegisters},
        LayoutCase{"F32", {-0.15625}, {0xBE20, 0x0000}, kWriteMultipleRegisters},
        LayoutCase{"F32_LOW_FIRST", {-0.15625}, {0x0000, 0xBE20}, kWriteMultipleRegisters},
        LayoutCase{
            "BYTES", {1, 2, 3, 0xFE, 0xFF}, {0x0102, 0x03FE, 0xFF00}, kWriteMultipleRegisters}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkStore, ReadsWhatTheDeviceHolds)
{
    line_->registers = {{40, 0x3F80}, {41, 0x0000}, {42, 0x0000}, {43, 0x4020}};
    EXPECT_EQ(store_->Load(At("F32")), std::vector<double>{1.0});
    EXPECT_EQ(store_->Load(At("F32_LOW_FIRST")), std::vector<double>{2.5});
}

// Whatever the line says went wrong, the caller gets as the call's status,
// reading or writing, by name or by address.
TEST_F(NetworkStore, TheLinesFailuresAreTheCallersStatus)
{
    line_->registers = {{10, 7}};
    for (const Status failure : {Status::NetworkTimeout, Status::ConnectionLost,
                                 Status::MalformedReply, Status::ModbusIllegalDataAddress,
                                 Status::ModbusDeviceBusy, Status::ModbusDeviceFailure}) {
        SCOPED_TRACE(static_cast<int>(failure));
        line_->failure = failure;
        RegisterAccess access(map_, *store_);
        double value = 0;
        EXPECT_EQ(access.ReadName("U16", value), failure);
        EXPECT_EQ(access.ReadAddress(10, static_cast<int>(DataType::UInt16), value), failure);
        EXPECT_EQ(access.WriteName("U16", 8), failure);
    }
    line_->failure = Status::Ok;
    double value = 0;
    EXPECT_EQ(RegisterAccess(map_, *store_).ReadName("U16", value), Status::Ok);
    EXPECT_EQ(value, 7);
}

// The timeout is asked for at each request: a caller may change it between two.
TEST_F(NetworkStore, EachRequestHasTheTimeoutInForce)
{
    line_->registers = {{10, 7}};
    store_->Load(At("U16"));
    timeoutMs_ = 150;
    store_->Save(At("U16"), {9});
    timeoutMs_ = 20000;
    store_->Load(At("U16"));
    ASSERT_EQ(line_->requests.size(), 3u);
    EXPECT_EQ(line_->requests[0].timeoutMs, 3000);
    EXPECT_EQ(line_->requests[1].timeoutMs, 150);
    EXPECT_EQ(line_->requests[2].timeoutMs, 20000);
}

}  // namespace
