// A network device's registers as its store lays them on the line: each a
// block of holding registers at its address, its words in the register's
// order; and the line's failures as the statuses callers get.
#include "modbus/ModbusRegisterStore.h"
#include "modbus/ModbusTransport.h"
#include "registers/RegisterAccess.h"
#include "registers/RegisterMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace {

// A device's holding registers in memory, and every request made of them.
class FakeTransport final : public ModbusTransport {
public:
    struct Request {
        bool write;
        int address;
        int count;
        int timeoutMs;
    };

    Status ReadHoldingRegisters(int address, int count, std::uint16_t* words,
                                int timeoutMs) override
    {
        requests.push_back({false, address, count, timeoutMs});
        if (failure != Status::Ok) {
            return failure;
        }
        for (int i = 0; i < count; ++i) {
            const auto held = registers.find(address + i);
            if (held == registers.end()) {
                return Status::ModbusIllegalDataAddress;
            }
            words[i] = held->second;
        }
        return Status::Ok;
    }

    Status WriteHoldingRegisters(int address, const std::vector<std::uint16_t>& words,
                                 int timeoutMs) override
    {
        requests.push_back({true, address, static_cast<int>(words.size()), timeoutMs});
        if (failure != Status::Ok) {
            return failure;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            registers[address + static_cast<int>(i)] = words[i];
        }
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

    std::map<int, std::uint16_t> registers;
    std::vector<Request> requests;
    Status failure = Status::Ok;
};

Register Reg(const char* name, int address, DataType type, WordOrder order, int count = 1)
{
    Register reg{name, address, type, Access::ReadWrite, -1e9, 1e9, 0, "", count};
    reg.wordOrder = order;
    return reg;
}

// A device whose map has a register of each layout, and its store.
class NetworkStore : public testing::Test {
protected:
    NetworkStore()
        : map_({Reg("U16", 10, DataType::UInt16, WordOrder::HighFirst),
                Reg("U32", 20, DataType::UInt32, WordOrder::HighFirst),
                Reg("U32_LOW_FIRST", 22, DataType::UInt32, WordOrder::LowFirst),
                Reg("I32", 30, DataType::Int32, WordOrder::HighFirst),
                Reg("I32_LOW_FIRST", 32, DataType::Int32, WordOrder::LowFirst),
                Reg("F32", 40, DataType::Float32, WordOrder::HighFirst),
                Reg("F32_LOW_FIRST", 42, DataType::Float32, WordOrder::LowFirst),
                Reg("BYTES", 50, DataType::Byte, WordOrder::HighFirst, 5)})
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
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c)
{
    return os << c.name;
}

class WordLayout : public NetworkStore, public testing::WithParamInterface<LayoutCase> {};

// Written, the values go as one request of the register's words at its
// address; read, those words give the values back, with one request alike.
TEST_P(WordLayout, IsTheRegistersBothWays)
{
    const LayoutCase& c = GetParam();
    const Register& reg = At(c.name);
    const int words = static_cast<int>(c.words.size());

    store_->Save(reg, c.values);
    ASSERT_EQ(line_->requests.size(), 1u);
    EXPECT_TRUE(line_->requests[0].write);
    EXPECT_EQ(line_->requests[0].address, reg.address);
    EXPECT_EQ(line_->requests[0].count, words);
    EXPECT_EQ(line_->WordsAt(reg.address, words), c.words);
    EXPECT_EQ(line_->registers.size(), c.words.size()) << "no word beyond the register's";

    line_->requests.clear();
    EXPECT_EQ(store_->Load(reg), c.values);
    ASSERT_EQ(line_->requests.size(), 1u);
    EXPECT_FALSE(line_->requests[0].write);
    EXPECT_EQ(line_->requests[0].address, reg.address);
    EXPECT_EQ(line_->requests[0].count, words);
}

INSTANTIATE_TEST_SUITE_P(
    NetworkStore, WordLayout,
    testing::Values(LayoutCase{"U16", {4660}, {0x1234}},
                    LayoutCase{"U32", {65536 + 2}, {0x0001, 0x0002}},
                    LayoutCase{"U32_LOW_FIRST", {65536 + 2}, {0x0002, 0x0001}},
                    LayoutCase{"I32", {-2}, {0xFFFF, 0xFFFE}},
                    LayoutCase{"I32_LOW_FIRST", {-2}, {0xFFFE, 0xFFFF}},
                    LayoutCase{"F32", {-0.15625}, {0xBE20, 0x0000}},
                    LayoutCase{"F32_LOW_FIRST", {-0.15625}, {0x0000, 0xBE20}},
                    LayoutCase{"BYTES", {1, 2, 3, 0xFE, 0xFF}, {0x0102, 0x03FE, 0xFF00}}),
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
