// A network device's registers as its store lays them on the line: each a
// block of words at its address in its kind's table, its words in the
// register's order, by the function its kind and write function name; bits
// by mask write; and the line's failures as the statuses callers get.
#include "mapfile/ChosenRegisterMap.h"
#include "mapfile/RegisterMapFile.h"
#include "modbus/ModbusRegisterStore.h"
#include "modbus/ModbusTransport.h"
#include "modbus/SunSpecModels.h"
#include "modbus/protocol/Pdu.h"
#include "registers/RegisterAccess.h"
#include "registers/RegisterMap.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <variant>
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
        masks.push_back({andMask, orMask});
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
    // The AND and OR masks of each mask write done.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> masks;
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
    Register reg{name, address, type, Access::ReadWrite, -1e9, 1e9, 0, count};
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
    RawValues values;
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
    EXPECT_EQ(store_->Load(At("F32")), RawValues{1.0});
    EXPECT_EQ(store_->Load(At("F32_LOW_FIRST")), RawValues{2.5});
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

// -- Kinds, write functions and bits ------------------------------------------------

RowCells Row(const char* name, RegisterKind kind, int address, Access access = Access::ReadWrite)
{
    RowCells row;
    row.name = name;
    row.kind = kind;
    row.address = address;
    row.access = access;
    return row;
}

RowCells Typed(RowCells row, DataType type, std::optional<WriteFunction> function = std::nullopt)
{
    row.type = type;
    row.writeFunction = function;
    return row;
}

RowCells Bit(RowCells row, int bit)
{
    row.bit = bit;
    return row;
}

// A device with a register of each kind, at addresses the tables share, as
// devices' tables do.
class KindStore : public testing::Test {
protected:
    KindStore()
        : map_({RegisterOfRow(Typed(Row("HOLDING", RegisterKind::Holding, 10), DataType::UInt16)),
                RegisterOfRow(Typed(Row("HOLDING_16", RegisterKind::Holding, 11), DataType::UInt16,
                                    WriteFunction::Multiple)),
                RegisterOfRow(Typed(Row("WIDE", RegisterKind::Holding, 20), DataType::UInt32)),
                RegisterOfRow(Typed(Row("WIDE_BY_6", RegisterKind::Holding, 22), DataType::UInt32,
                                    WriteFunction::Single)),
                RegisterOfRow(
                    Typed(Row("INPUT", RegisterKind::Input, 10, Access::Read), DataType::Int16)),
                RegisterOfRow(Row("COIL", RegisterKind::Coil, 10)),
                RegisterOfRow(Typed(Row("COIL_15", RegisterKind::Coil, 11), DataType::Bool,
                                    WriteFunction::Multiple)),
                RegisterOfRow(Row("DISCRETE", RegisterKind::Discrete, 10, Access::Read)),
                RegisterOfRow(Bit(Row("BIT3", RegisterKind::Holding, 30), 3)),
                RegisterOfRow(Bit(Row("BIT0", RegisterKind::Holding, 30), 0)),
                RegisterOfRow(Bit(Row("BIT15", RegisterKind::Holding, 30), 15)),
                RegisterOfRow(Bit(Row("INPUT_BIT2", RegisterKind::Input, 31, Access::Read), 2))})
    {
        auto line = std::make_unique<FakeTransport>();
        line_ = line.get();
        line_->registers = {{10, 0x1234}, {11, 0}, {20, 0},     {21, 0},
                            {22, 0},      {23, 0}, {30, 0xA5A5}};
        line_->inputRegisters = {{10, 0xFF83}, {31, 0x0004}};
        line_->coils = {{10, true}, {11, false}};
        line_->discreteInputs = {{10, true}};
        store_ = std::make_unique<ModbusRegisterStore>(std::move(line), [] { return 3000; });
    }

    const Register& At(const char* name) const { return *map_.FindByName(name); }
    std::vector<std::uint8_t> Functions() const
    {
        std::vector<std::uint8_t> functions;
        for (const auto& r : line_->requests) {
            functions.push_back(r.function);
        }
        return functions;
    }

    RegisterMap map_;
    FakeTransport* line_ = nullptr;  // the store's
    std::unique_ptr<ModbusRegisterStore> store_;
};

struct KindReadCase {
    const char* name;
    std::uint8_t function;
    int address;
    int count;
    double raw;
};

std::ostream& operator<<(std::ostream& os, const KindReadCase& c)
{
    return os << c.name;
}

class KindRead : public KindStore, public testing::WithParamInterface<KindReadCase> {};

// One request of the kind's own read, in its own table; a bit row reads its
// register's word and takes its bit.
TEST_P(KindRead, AsksTheKindsTable)
{
    const KindReadCase& c = GetParam();
    EXPECT_EQ(store_->Load(At(c.name)), RawValues{c.raw});
    ASSERT_EQ(line_->requests.size(), 1u);
    EXPECT_EQ(int{line_->requests[0].function}, int{c.function});
    EXPECT_EQ(line_->requests[0].address, c.address);
    EXPECT_EQ(line_->requests[0].count, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindRead,
    testing::Values(KindReadCase{"HOLDING", kReadHoldingRegisters, 10, 1, 0x1234},
                    KindReadCase{"INPUT", kReadInputRegisters, 10, 1, -125},
                    KindReadCase{"COIL", kReadCoils, 10, 1, 1},
                    KindReadCase{"DISCRETE", kReadDiscreteInputs, 10, 1, 1},
                    // 0xA5A5: bits 0 and 15 set, 3 clear.
                    KindReadCase{"BIT0", kReadHoldingRegisters, 30, 1, 1},
                    KindReadCase{"BIT3", kReadHoldingRegisters, 30, 1, 0},
                    KindReadCase{"BIT15", kReadHoldingRegisters, 30, 1, 1},
                    KindReadCase{"INPUT_BIT2", kReadInputRegisters, 31, 1, 1}),
    [](const testing::TestParamInfo<KindReadCase>& info) { return std::string(info.param.name); });

struct KindWriteCase {
    const char* name;
    double raw;
    std::vector<std::uint8_t> functions;
    // Where the value lands: the holding words from the register's address,
    // or the coils from there.
    std::vector<std::uint16_t> words;
    std::vector<bool> coils;
};

std::ostream& operator<<(std::ostream& os, const KindWriteCase& c)
{
    return os << c.name;
}

class KindWrite : public KindStore, public testing::WithParamInterface<KindWriteCase> {};

TEST_P(KindWrite, GoesOutByTheFunctionItNames)
{
    const KindWriteCase& c = GetParam();
    const Register& reg = At(c.name);
    store_->Save(reg, {c.raw});
    EXPECT_EQ(Functions(), c.functions);
    EXPECT_EQ(line_->requests.front().address, reg.address);
    if (!c.words.empty()) {
        EXPECT_EQ(line_->WordsAt(reg.address, static_cast<int>(c.words.size())), c.words);
    }
    for (std::size_t i = 0; i < c.coils.size(); ++i) {
        EXPECT_EQ(line_->coils.at(reg.address + static_cast<int>(i)), c.coils[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindWrite,
    testing::Values(KindWriteCase{"HOLDING", 7, {kWriteSingleRegister}, {7}, {}},
                    KindWriteCase{"HOLDING_16", 7, {kWriteMultipleRegisters}, {7}, {}},
                    KindWriteCase{"WIDE", 0x10002, {kWriteMultipleRegisters}, {1, 2}, {}},
                    KindWriteCase{"COIL", 0, {kWriteSingleCoil}, {}, {false}},
                    KindWriteCase{"COIL_15", 1, {kWriteMultipleCoils}, {}, {true}},
                    // The device sets the bit; the word's other bits stay as they are.
                    KindWriteCase{"BIT3", 1, {kMaskWriteRegister}, {0xA5AD}, {}},
                    KindWriteCase{"BIT0", 0, {kMaskWriteRegister}, {0xA5A4}, {}},
                    KindWriteCase{"BIT15", 0, {kMaskWriteRegister}, {0x25A5}, {}}),
    [](const testing::TestParamInfo<KindWriteCase>& info) { return std::string(info.param.name); });

// Half a value written, then a failure, would leave the device holding
// neither value: a wide register never goes out as function 6.
TEST_F(KindStore, AWideRegisterGivenFunctionSixSendsNothing)
{
    EXPECT_THROW(store_->Save(At("WIDE_BY_6"), {0x10002}), Failure);
    EXPECT_TRUE(line_->requests.empty());
}

TEST_F(KindStore, ABitIsWrittenByItsMasksAlone)
{
    store_->Save(At("BIT3"), {1});
    store_->Save(At("BIT15"), {0});
    ASSERT_EQ(line_->masks.size(), 2u);
    EXPECT_EQ(line_->masks[0], std::make_pair(std::uint16_t{0xFFF7}, std::uint16_t{0x0008}));
    EXPECT_EQ(line_->masks[1], std::make_pair(std::uint16_t{0x7FFF}, std::uint16_t{0x0000}));
    EXPECT_EQ(Functions(), (std::vector<std::uint8_t>{kMaskWriteRegister, kMaskWriteRegister}))
        << "no read first, no write of the whole word";
}

struct RefusalCase {
    const char* name;
    std::uint8_t refused;
};

std::ostream& operator<<(std::ostream& os, const RefusalCase& c)
{
    return os << c.name;
}

class DeviceLacksFunction : public KindStore, public testing::WithParamInterface<RefusalCase> {};

// Its exception is the caller's, and nothing else is tried: no other
// function, no read and write of the word in place of a mask write.
TEST_P(DeviceLacksFunction, TheWriteFailsWithItsException)
{
    const RefusalCase& c = GetParam();
    line_->lacking = {c.refused};
    const auto before = line_->registers;
    EXPECT_EQ(RegisterAccess(map_, *store_).WriteName(c.name, 1), Status::ModbusIllegalFunction);
    EXPECT_EQ(Functions(), std::vector<std::uint8_t>{c.refused});
    EXPECT_EQ(line_->registers, before);
}

INSTANTIATE_TEST_SUITE_P(Functions, DeviceLacksFunction,
                         testing::Values(RefusalCase{"HOLDING", kWriteSingleRegister},
                                         RefusalCase{"HOLDING_16", kWriteMultipleRegisters},
                                         RefusalCase{"WIDE", kWriteMultipleRegisters},
                                         RefusalCase{"BIT3", kMaskWriteRegister},
                                         RefusalCase{"COIL", kWriteSingleCoil}),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

struct UnsentCase {
    const char* name;
    double value;
    Status status;
};

std::ostream& operator<<(std::ostream& os, const UnsentCase& c)
{
    return os << c.name << '=' << c.value;
}

class NothingSent : public KindStore, public testing::WithParamInterface<UnsentCase> {};

// Refused before any request: by name, and by the store itself if a write
// got that far.
TEST_P(NothingSent, RefusedBeforeAnyRequest)
{
    const UnsentCase& c = GetParam();
    EXPECT_EQ(RegisterAccess(map_, *store_).WriteName(c.name, c.value), c.status);
    EXPECT_TRUE(line_->requests.empty());
    try {
        store_->Save(At(c.name), {c.value});
        ADD_FAILURE() << "saved";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.GetStatus(), c.status);
    }
    EXPECT_TRUE(line_->requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Writes, NothingSent,
                         testing::Values(UnsentCase{"COIL", 2, Status::InvalidArgument},
                                         UnsentCase{"COIL", 0.5, Status::InvalidArgument},
                                         UnsentCase{"COIL_15", -1, Status::InvalidArgument},
                                         UnsentCase{"BIT3", 2, Status::InvalidArgument},
                                         UnsentCase{"INPUT", 1, Status::RegisterReadOnly},
                                         UnsentCase{"DISCRETE", 1, Status::RegisterReadOnly},
                                         UnsentCase{"INPUT_BIT2", 1, Status::RegisterReadOnly}));

// -- Scaled values on the line --------------------------------------------------------

// A device's raw values go on the line; the scale factor register is asked
// for in the same call, at each access.
class ScaledNetworkStore : public testing::Test {
protected:
    ScaledNetworkStore()
    {
        RowCells temp = Typed(Row("TEMP", RegisterKind::Holding, 100), DataType::Int16);
        temp.scale = 0.1;
        temp.min = -40;
        temp.max = 125;
        RowCells sf = Typed(Row("SF", RegisterKind::Holding, 200), DataType::Int16);
        RowCells power =
            Typed(Row("POWER", RegisterKind::Input, 201, Access::Read), DataType::Int32);
        power.scaleRegister = "SF";
        map_ = std::make_unique<RegisterMap>(
            std::vector<Register>{RegisterOfRow(temp), RegisterOfRow(sf), RegisterOfRow(power)});
        auto line = std::make_unique<FakeTransport>();
        line_ = line.get();
        line_->registers = {{100, 0}, {200, 0xFFFE}};     // SF -2
        line_->inputRegisters = {{201, 0}, {202, 1234}};  // 12.34 at 10^-2
        store_ = std::make_unique<ModbusRegisterStore>(std::move(line), [] { return 3000; });
        access_ = std::make_unique<RegisterAccess>(*map_, *store_);
    }

    std::unique_ptr<RegisterMap> map_;
    FakeTransport* line_ = nullptr;  // the store's
    std::unique_ptr<ModbusRegisterStore> store_;
    std::unique_ptr<RegisterAccess> access_;
};

TEST_F(ScaledNetworkStore, AValueGoesOutRaw)
{
    EXPECT_EQ(access_->WriteName("TEMP", -12.5), Status::Ok);
    EXPECT_EQ(line_->WordsAt(100, 1), std::vector<std::uint16_t>{0xFF83});
    EXPECT_EQ(access_->WriteName("TEMP", 200), Status::ValueClipped);
    EXPECT_EQ(line_->WordsAt(100, 1), std::vector<std::uint16_t>{1250});
    line_->registers[100] = 0xFF83;
    double value = 0;
    ASSERT_EQ(access_->ReadName("TEMP", value), Status::Ok);
    EXPECT_EQ(value, -12.5);
}

TEST_F(ScaledNetworkStore, TheScaleFactorIsReadInTheSameCall)
{
    double value = 0;
    ASSERT_EQ(access_->ReadName("POWER", value), Status::Ok);
    EXPECT_EQ(value, 12.34);
    ASSERT_EQ(line_->requests.size(), 2u);
    EXPECT_EQ(int{line_->requests[0].function}, int{kReadHoldingRegisters});
    EXPECT_EQ(line_->requests[0].address, 200);
    EXPECT_EQ(int{line_->requests[1].function}, int{kReadInputRegisters});
    EXPECT_EQ(line_->requests[1].address, 201);

    // The device changed its scale: the next read goes by it.
    line_->registers[200] = 1;
    ASSERT_EQ(access_->ReadName("POWER", value), Status::Ok);
    EXPECT_EQ(value, 12340);

    line_->registers[200] = 0xFFF5;  // -11
    line_->requests.clear();
    value = -1;
    EXPECT_EQ(access_->ReadName("POWER", value), Status::InvalidScaleFactor);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(line_->requests.size(), 1u) << "the value itself not asked for";
}

// -- Views, spans and SunSpec models on the line ----------------------------------------

// A map from its text, as a user writes one.
std::unique_ptr<RegisterMap> MapOf(const std::string& text)
{
    auto parsed = ParseRegisterMap(text);
    if (const auto* error = std::get_if<MapFileError>(&parsed)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->reason;
        return std::make_unique<RegisterMap>(std::vector<Register>{});
    }
    return std::make_unique<RegisterMap>(MapOfFile(std::get<MapFile>(std::move(parsed))));
}

// A device reached through its map, as the library reaches one.
class MappedDevice {
public:
    explicit MappedDevice(const std::string& mapText,
                          std::unique_ptr<SunSpecModels> models = nullptr)
        : map_(MapOf(mapText))
    {
        auto line = std::make_unique<FakeTransport>();
        line_ = line.get();
        store_ = std::make_unique<ModbusRegisterStore>(
            std::move(line), [] { return 3000; }, map_.get(), std::move(models));
        access_ = std::make_unique<RegisterAccess>(*map_, *store_);
    }

    FakeTransport& Line() { return *line_; }
    RegisterAccess& Access() { return *access_; }
    // The requests since the last call, as "function@address+count ...".
    std::string Sent()
    {
        std::string sent;
        for (const auto& r : line_->requests) {
            sent += (sent.empty() ? "" : " ") + std::to_string(r.function) + "@" +
                    std::to_string(r.address) + "+" + std::to_string(r.count);
        }
        line_->requests.clear();
        return sent;
    }

private:
    std::unique_ptr<RegisterMap> map_;
    FakeTransport* line_ = nullptr;
    std::unique_ptr<ModbusRegisterStore> store_;
    std::unique_ptr<RegisterAccess> access_;
};

// Bit N of a 32-bit register is in the word its order puts it in: the
// first word for bits 16 to 31 high word first, for bits 0 to 15 low word
// first. It is read from that word alone and written there by mask write.
struct BitPlaceCase {
    const char* name;
    int word;  // its address
    std::uint16_t mask;
};

void PrintTo(const BitPlaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class BitsOnTheLine : public testing::TestWithParam<BitPlaceCase> {};

constexpr const char* kBitsMap =
    "name,address,type,order,access,bit\n"
    "CONTROL,10,UINT16,,read-write,\n"
    "RUN,10,,,read-write,0\n"
    "SWAPPED,12,UINT16,BA,read-write,\n"
    "SWAPPED_1,12,,,read-write,1\n"
    "ALARMS,20,UINT32,ABCD,read-write,\n"
    "ALARM_3,20,,,read-write,3\n"
    "ALARM_20,20,,,read-write,20\n"
    "LOW_FIRST,30,INT32,CDAB,read-write,\n"
    "LOW_FIRST_3,30,,,read-write,3\n"
    "LOW_FIRST_31,30,,,read-write,31\n"
    "ALONE_5,40,,,read-write,5\n";

TEST_P(BitsOnTheLine, AreReadFromTheirWordAndMaskWrittenThere)
{
    const BitPlaceCase& c = GetParam();
    MappedDevice device(kBitsMap);
    for (const int word : {10, 12, 20, 21, 30, 31, 40}) {
        device.Line().registers[word] = 0;
    }
    device.Line().registers[c.word] = c.mask;
    double value = -1;
    ASSERT_EQ(device.Access().ReadName(c.name, value), Status::Ok);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(device.Sent(), "3@" + std::to_string(c.word) + "+1");
    device.Line().registers[c.word] = static_cast<std::uint16_t>(~c.mask);
    ASSERT_EQ(device.Access().ReadName(c.name, value), Status::Ok);
    EXPECT_EQ(value, 0);
    device.Sent();

    ASSERT_EQ(device.Access().WriteName(c.name, 1), Status::Ok);
    EXPECT_EQ(device.Sent(), "22@" + std::to_string(c.word) + "+1");
    EXPECT_EQ(device.Line().registers[c.word], 0xFFFF) << "the other bits kept";
    ASSERT_EQ(device.Line().masks.size(), 1u);
    EXPECT_EQ(device.Line().masks[0].first, static_cast<std::uint16_t>(~c.mask));
    EXPECT_EQ(device.Line().masks[0].second, c.mask);
}

INSTANTIATE_TEST_SUITE_P(
    Views, BitsOnTheLine,
    testing::Values(BitPlaceCase{"RUN", 10, 0x0001}, BitPlaceCase{"SWAPPED_1", 12, 0x0200},
                    BitPlaceCase{"ALARM_3", 21, 0x0008}, BitPlaceCase{"ALARM_20", 20, 0x0010},
                    BitPlaceCase{"LOW_FIRST_3", 30, 0x0008},
                    BitPlaceCase{"LOW_FIRST_31", 31, 0x8000}, BitPlaceCase{"ALONE_5", 40, 0x0020}),
    [](const testing::TestParamInfo<BitPlaceCase>& info) { return std::string(info.param.name); });

// A value and its scale factor go in one request where every word between
// them is a readable row's; otherwise in two, the factor first.
struct SpanCase {
    const char* label;
    const char* map;
    std::string sent;
};

void PrintTo(const SpanCase& c, std::ostream* os)
{
    *os << c.label;
}

class ValueAndFactor : public testing::TestWithParam<SpanCase> {};

TEST_P(ValueAndFactor, AreReadInOneRequestWhereTheyCanBe)
{
    MappedDevice device(std::string("name,kind,address,type,access,scale,bit,count\n") +
                        GetParam().map);
    for (int a = 0; a < 300; ++a) {
        device.Line().registers[a] = 0;
        device.Line().inputRegisters[a] = 0;
    }
    device.Line().registers[100] = 1234;
    device.Line().inputRegisters[100] = 1234;
    device.Line().registers[103] = 0xFFFF;  // 10^-1
    device.Line().inputRegisters[103] = 0xFFFF;
    device.Line().registers[290] = 0xFFFF;
    double value = 0;
    ASSERT_EQ(device.Access().ReadName("W", value), Status::Ok);
    EXPECT_EQ(value, 123.4);
    EXPECT_EQ(device.Sent(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Spans, ValueAndFactor,
                         testing::Values(SpanCase{"Adjacent",
                                                  "W,holding,100,INT16,read,W_SF,,\n"
                                                  "A,holding,101,UINT32,read,,,\n"
                                                  "W_SF,holding,103,INT16,read,,,\n",
                                                  "3@100+4"},
                                         SpanCase{"BitsBetween",
                                                  "W_SF,input,103,INT16,read,,,\n"
                                                  "B,input,101,,read,,0,\n"
                                                  "C,input,102,UINT16,read,,,\n"
                                                  "W,input,100,INT16,read,W_SF,,\n",
                                                  "4@100+4"},
                                         SpanCase{"AWriteOnlyRowBetween",
                                                  "W,holding,100,INT16,read,W_SF,,\n"
                                                  "B,holding,101,,read,,0,\n"
                                                  "C,holding,102,UINT16,write,,,\n"
                                                  "W_SF,holding,103,INT16,read,,,\n",
                                                  "3@103+1 3@100+1"},
                                         SpanCase{"AGapBetween",
                                                  "W,holding,100,INT16,read,W_SF,,\n"
                                                  "W_SF,holding,103,INT16,read,,,\n",
                                                  "3@103+1 3@100+1"},
                                         SpanCase{"AnotherTable",
                                                  "W,input,100,INT16,read,W_SF,,\n"
                                                  "W_SF,holding,103,INT16,read,,,\n",
                                                  "3@103+1 4@100+1"},
                                         SpanCase{"TooFarApart",
                                                  "W,holding,100,INT16,read,W_SF,,\n"
                                                  "TEXT1,holding,101,BYTE,read,,,250\n"
                                                  "TEXT2,holding,226,BYTE,read,,,128\n"
                                                  "W_SF,holding,290,INT16,read,,,\n",
                                                  "3@290+1 3@100+1"}),
                         [](const testing::TestParamInfo<SpanCase>& info) {
                             return std::string(info.param.label);
                         });

// Many names read at once: each table's registers that lie together in one
// request, unnamed addresses read past only as far as the gap allows, and a
// span the device refuses read register by register.
constexpr const char* kManyMap =
    "name,kind,address,type,access,scale\n"
    "LEVEL,holding,0,UINT16,read,\n"
    "COUNT,holding,1,UINT32,read,\n"
    "W,holding,5,INT16,read,W_SF\n"
    "W_SF,holding,6,INT16,read,\n"
    "SETPOINT,holding,7,UINT16,write,\n"
    "LIMIT,holding,8,UINT16,read-write,\n"
    "FAR,holding,130,UINT16,read,\n"
    "FARTHER,holding,140,UINT16,read,\n"
    "TEMP,input,10,INT16,read,\n"
    "PUMP,coil,0,,read-write,\n"
    "FAN,coil,1,,read,\n"
    "HEATER,coil,4,,read,\n"
    "DOOR,discrete,3,,read,\n";

struct ManyCase {
    const char* label;
    int gap;
    bool answersUnnamed;  // the device has the words no row names
    std::string sent;
};

void PrintTo(const ManyCase& c, std::ostream* os)
{
    *os << c.label;
}

class ManyNames : public testing::TestWithParam<ManyCase> {};

TEST_P(ManyNames, AreReadInTheFewestRequestsTheMapAllows)
{
    const ManyCase& c = GetParam();
    MappedDevice device(kManyMap);
    for (const int a : {0, 1, 2, 5, 6, 7, 8, 130, 140}) {
        device.Line().registers[a] = 0;
    }
    if (c.answersUnnamed) {
        for (int a = 0; a < 300; ++a) {
            device.Line().registers.emplace(a, 0);
            device.Line().coils.emplace(a, false);
        }
    }
    device.Line().registers[0] = 42;
    device.Line().registers[1] = 0x0001;
    device.Line().registers[2] = 0x0002;
    device.Line().registers[5] = 1234;
    device.Line().registers[6] = 0xFFFF;  // 10^-1
    device.Line().registers[130] = 7;
    device.Line().registers[140] = 9;
    device.Line().inputRegisters[10] = 0xFFF6;
    device.Line().coils[0] = true;
    device.Line().coils[1] = false;
    device.Line().coils[4] = true;
    device.Line().discreteInputs[3] = true;

    const auto read = device.Access().ReadNames(
        {"TEMP", "W", "LEVEL", "COUNT", "FAR", "FARTHER", "PUMP", "FAN", "HEATER", "DOOR", "LIMIT"},
        c.gap);
    EXPECT_EQ(device.Sent(), c.sent);
    ASSERT_EQ(read.size(), 11u);
    const std::vector<double> expected{-10, 123.4, 42, 0x00010002, 7, 9, 1, 0, 1, 1, 0};
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i].status, Status::Ok) << i;
        EXPECT_EQ(ValueOfRaw(*read[i].reg, read[i].scaling, read[i].raw), expected[i])
            << read[i].reg->name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, ManyNames,
    testing::Values(
        // The write-only SETPOINT is never read past; the unnamed 3 and 4 not
        // without a gap, nor coils 2 and 3.
        ManyCase{"NamedOnly", 0, false,
                 "3@0+3 3@5+2 3@8+1 3@130+1 3@140+1 4@10+1 1@0+2 1@4+1 2@3+1"},
        ManyCase{"GapOverUnnamed", 2, true, "3@0+7 3@8+1 3@130+1 3@140+1 4@10+1 1@0+5 2@3+1"},
        // A device without 3 and 4 answers exception 2: each alone, then.
        ManyCase{"GapTheDeviceRefuses", 2, false,
                 "3@0+7 3@0+1 3@1+2 3@5+1 3@6+1 3@8+1 3@130+1 3@140+1 4@10+1 1@0+5 1@0+1 1@1+1 "
                 "1@4+1 2@3+1"},
        // No request longer than the protocol's 125 registers.
        ManyCase{"TheLongestGap", 124, true, "3@0+7 3@8+123 3@140+1 4@10+1 1@0+5 2@3+1"}),
    [](const testing::TestParamInfo<ManyCase>& info) { return std::string(info.param.label); });

TEST(ManyNamesOfOneDevice, EachNameFailsAloneAndKeepsItsPlace)
{
    MappedDevice device(kManyMap);
    for (const int a : {0, 1, 2, 5, 6}) {
        device.Line().registers[a] = 0;
    }
    device.Line().registers[0] = 42;
    device.Line().registers[6] = 0x8000;  // no power of ten a factor may be
    const auto read = device.Access().ReadNames({"NOPE", "LEVEL", "SETPOINT", "FAR", "W"}, 0);
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].reg, nullptr);
    EXPECT_EQ(read[0].status, Status::InvalidName);
    EXPECT_EQ(read[1].status, Status::Ok);
    EXPECT_EQ(read[1].raw.Number(), 42);
    EXPECT_EQ(read[2].status, Status::RegisterWriteOnly);
    EXPECT_EQ(read[3].status, Status::ModbusIllegalDataAddress) << "the device lacks 130";
    EXPECT_EQ(read[4].status, Status::InvalidScaleFactor);
    device.Line().failure = Status::NetworkTimeout;
    for (const auto& r : device.Access().ReadNames({"LEVEL", "COUNT"}, 0)) {
        EXPECT_EQ(r.status, Status::NetworkTimeout);
    }
    EXPECT_EQ(device.Sent(), "3@0+1 3@5+2 3@130+1 3@0+3") << "a dead line is not asked again";
}

// A device of SunSpec models: "SunS" at `base`, then each model's header
// and zeros, then the end marker.
void LayModels(FakeTransport& line, int base, const std::vector<std::pair<int, int>>& models)
{
    line.registers.clear();
    line.registers[base] = kSunSpecMarker[0];
    line.registers[base + 1] = kSunSpecMarker[1];
    int at = base + 2;
    for (const auto& [id, length] : models) {
        line.registers[at] = static_cast<std::uint16_t>(id);
        line.registers[at + 1] = static_cast<std::uint16_t>(length);
        for (int i = 0; i < length; ++i) {
            line.registers[at + 2 + i] = 0;
        }
        at += 2 + length;
    }
    line.registers[at] = kSunSpecEnd;
    line.registers[at + 1] = 0;
}

constexpr const char* kSunSpecMap =
    "name,address,type,access,scale,sunspec_model,sunspec_instance\n"
    "W,14,INT16,read,W_SF,103,\n"
    "W_SF,15,INT16,read,,103,\n"
    "WMAX,5,UINT16,read-write,,123,\n"
    "DCA_2,19,UINT16,read,,160,2\n";

class SunSpecDevice : public testing::Test {
protected:
    std::unique_ptr<SunSpecModels> Models() const
    {
        return std::make_unique<SunSpecModels>(SunSpecChainFile(folder_.Path(), "tcp test/1"));
    }
    support::TempFolder folder_{"cvm-sunspec"};
};

TEST_F(SunSpecDevice, FindsItsModelsAndReadsWhereTheyAre)
{
    MappedDevice device(kSunSpecMap, Models());
    LayModels(device.Line(), 40000, {{1, 66}, {103, 50}, {123, 24}});
    device.Line().registers[40070 + 14] = 5710;
    device.Line().registers[40070 + 15] = 0;
    double value = 0;
    ASSERT_EQ(device.Access().ReadName("W", value), Status::Ok);
    EXPECT_EQ(value, 5710);
    // SunS, four headers (the last the end), and W with W_SF in one read.
    EXPECT_EQ(device.Sent(), "3@40000+2 3@40002+2 3@40070+2 3@40122+2 3@40148+2 3@40084+2");

    // Another run: the kept chain, its model's header confirmed with the
    // point itself.
    MappedDevice later(kSunSpecMap, Models());
    LayModels(later.Line(), 40000, {{1, 66}, {103, 50}, {123, 24}});
    later.Line().registers[40070 + 14] = 1234;
    later.Line().registers[40070 + 15] = 0xFFFE;
    ASSERT_EQ(later.Access().ReadName("W", value), Status::Ok);
    EXPECT_EQ(value, 12.34);
    EXPECT_EQ(later.Sent(), "3@40070+16");
    ASSERT_EQ(later.Access().ReadName("W", value), Status::Ok);
    EXPECT_EQ(later.Sent(), "3@40084+2") << "confirmed once a run";
}

// Many names of a model at once: one request with the header while it is
// to be confirmed, and, where the header lies too far from them, the first
// alone with it and the rest together.
TEST_F(SunSpecDevice, ManyNamesOfAModelGoTogether)
{
    constexpr const char* kLongModelMap =
        "name,address,type,access,scale,sunspec_model\n"
        "W,14,INT16,read,W_SF,103\n"
        "W_SF,15,INT16,read,,103\n"
        "HZ,16,UINT16,read,,103\n"
        "FAR_1,200,UINT16,read,,64100\n"
        "FAR_2,201,UINT16,read,,64100\n"
        "FAR_3,202,UINT16,read,,64100\n";
    const std::vector<std::pair<int, int>> models{{1, 66}, {103, 50}, {64100, 300}};
    {
        MappedDevice first(kLongModelMap, Models());
        LayModels(first.Line(), 40000, models);
        ASSERT_EQ(first.Access().ReadNames({"W"}, 0)[0].status, Status::Ok);
    }
    MappedDevice device(kLongModelMap, Models());
    LayModels(device.Line(), 40000, models);
    device.Line().registers[40070 + 16] = 50;
    device.Line().registers[40122 + 202] = 7;
    const auto read = device.Access().ReadNames({"HZ", "W", "FAR_3", "FAR_1", "FAR_2"}, 0);
    for (const auto& r : read) {
        EXPECT_EQ(r.status, Status::Ok) << r.reg->name;
    }
    EXPECT_EQ(read[0].raw.Number(), 50);
    EXPECT_EQ(read[2].raw.Number(), 7);
    EXPECT_EQ(device.Sent(), "3@40070+17 3@40122+2 3@40322+1 3@40323+2");
}

TEST_F(SunSpecDevice, WalksAgainWhenTheDeviceAnswersOtherwise)
{
    {
        MappedDevice device(kSunSpecMap, Models());
        LayModels(device.Line(), 40000, {{1, 66}, {103, 50}});
        double value = 0;
        ASSERT_EQ(device.Access().ReadName("W", value), Status::Ok);
    }
    // A firmware update put model 120 before 103.
    MappedDevice updated(kSunSpecMap, Models());
    LayModels(updated.Line(), 40000, {{1, 66}, {120, 26}, {103, 50}});
    updated.Line().registers[40098 + 14] = 5710;
    double value = 0;
    ASSERT_EQ(updated.Access().ReadName("W", value), Status::Ok);
    EXPECT_EQ(value, 5710);
    EXPECT_EQ(updated.Sent(),
              "3@40070+16 3@40000+2 3@40002+2 3@40070+2 3@40098+2 3@40150+2 "
              "3@40112+2");
    // And the file says so for the next run.
    MappedDevice next(kSunSpecMap, Models());
    LayModels(next.Line(), 40000, {{1, 66}, {120, 26}, {103, 50}});
    ASSERT_EQ(next.Access().ReadName("W", value), Status::Ok);
    EXPECT_EQ(next.Sent(), "3@40098+16");
}

TEST_F(SunSpecDevice, FindsTheMarkerAtEachBase)
{
    for (const int base : kSunSpecBases) {
        SCOPED_TRACE(base);
        MappedDevice device(kSunSpecMap);
        LayModels(device.Line(), base, {{103, 50}});
        device.Line().registers[base + 2 + 14] = 42;
        double value = 0;
        ASSERT_EQ(device.Access().ReadName("W", value), Status::Ok);
        EXPECT_EQ(value, 42);
    }
}

TEST_F(SunSpecDevice, ADeviceThatIsNotSunSpecGetsNoGuessedRead)
{
    MappedDevice device(kSunSpecMap);
    for (int a = 0; a < 2; ++a) {
        device.Line().registers[40000 + a] = 0;  // holds something else there
    }
    double value = -1;
    EXPECT_EQ(device.Access().ReadName("W", value), Status::NotSunSpec);
    EXPECT_EQ(value, -1);
    // 50000 and 0 are not there at all: the device refuses the reads.
    EXPECT_EQ(device.Sent(), "3@40000+2 3@0+2 3@50000+2");
    EXPECT_EQ(device.Access().WriteName("WMAX", 1), Status::NotSunSpec);
    EXPECT_EQ(device.Sent(), "3@40000+2 3@0+2 3@50000+2");
}

TEST_F(SunSpecDevice, AModelOrInstanceItLacksIsMissing)
{
    MappedDevice device(kSunSpecMap, Models());
    LayModels(device.Line(), 40000, {{1, 66}, {103, 10}, {160, 48}});
    double value = -1;
    // 123 is not there; 160 only once; 103 too short for W.
    EXPECT_EQ(device.Access().WriteName("WMAX", 1), Status::SunSpecModelMissing);
    EXPECT_EQ(device.Access().ReadName("DCA_2", value), Status::SunSpecModelMissing);
    EXPECT_EQ(device.Access().ReadName("W", value), Status::SunSpecModelMissing);
    EXPECT_EQ(value, -1);
    for (const auto& r : device.Line().requests) {
        EXPECT_NE(r.function, kWriteSingleRegister);
        EXPECT_NE(r.function, kWriteMultipleRegisters);
    }
}

TEST_F(SunSpecDevice, WritesWhereItsModelIsOnceItsHeaderIsThere)
{
    {
        MappedDevice device(kSunSpecMap, Models());
        LayModels(device.Line(), 40000, {{1, 66}, {123, 24}});
        ASSERT_EQ(device.Access().WriteName("WMAX", 80), Status::Ok);
        EXPECT_EQ(device.Line().registers[40070 + 5], 80);
    }
    MappedDevice later(kSunSpecMap, Models());
    LayModels(later.Line(), 40000, {{1, 66}, {123, 24}});
    ASSERT_EQ(later.Access().WriteName("WMAX", 90), Status::Ok);
    EXPECT_EQ(later.Sent(), "3@40070+2 6@40075+1");
    EXPECT_EQ(later.Line().registers[40070 + 5], 90);
}

}  // namespace
