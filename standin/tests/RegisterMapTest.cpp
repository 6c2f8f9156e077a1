// The whole register map through the library: name and address reach the
// same registers, every register keeps its range, and the README's table
// says what the map holds.
#include "library/Library.h"

#include "corvane_sim/ErrorCodes.h"
#include "support/MarkdownTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace corvane_sim;

std::vector<std::string> Names(bool (*wanted)(const Register&))
{
    std::vector<std::string> out;
    for (const auto& reg : StandardRegisterMap().Registers()) {
        if (wanted(reg)) {
            out.push_back(reg.name);
        }
    }
    return out;
}

bool Any(const Register&)
{
    return true;
}
bool Stored(const Register& reg)
{
    return reg.Stored();
}

// A type code the register does not have.
int OtherType(DataType type)
{
    return type == DataType::Float32 ? static_cast<int>(DataType::UInt32)
                                     : static_cast<int>(DataType::Float32);
}

// A value inside the range that differs from the default.
double SampleValue(const Register& reg)
{
    const double v = std::round((reg.min + reg.max) / 2 + 1);
    return std::isfinite(v) && v <= reg.max && v != reg.defaultValue ? v : reg.min + 1;
}

class EveryRegister : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(library_.Open(DeviceType::Harrier, ConnectionType::Any, Identifier{}, handle_),
                  Status::Ok);
        reg_ = StandardRegisterMap().FindByName(GetParam());
    }
    Status RunFrame(int address, int type, bool write, std::vector<double>& values)
    {
        int errorAddress = -1;
        return library_.RunFrames(handle_,
                                  {{address, type, write, static_cast<int>(values.size())}},
                                  values.data(), errorAddress);
    }

    Library library_{SimulatedDevices(), StandardRegisterMap(), MakeMemoryStore};
    int handle_ = 0;
    const Register* reg_ = nullptr;
};

TEST_P(EveryRegister, ReadByAddressAgreesWithName)
{
    const Register& reg = *reg_;
    const int type = static_cast<int>(reg.type);
    if (!reg.Readable()) {
        double value = -1;
        EXPECT_EQ(library_.ReadName(handle_, reg.name, value), Status::RegisterWriteOnly);
        EXPECT_EQ(library_.ReadAddress(handle_, reg.address, type, value),
                  Status::RegisterWriteOnly);
        return;
    }
    if (reg.count == 1) {
        double byName = -1, byAddress = -2;
        ASSERT_EQ(library_.ReadName(handle_, reg.name, byName), Status::Ok);
        ASSERT_EQ(library_.ReadAddress(handle_, reg.address, type, byAddress), Status::Ok);
        EXPECT_EQ(byAddress, byName);
    } else {
        double value = -1;
        EXPECT_EQ(library_.ReadName(handle_, reg.name, value), Status::InvalidValueCount);
        std::vector<double> values(static_cast<std::size_t>(reg.count), -1);
        EXPECT_EQ(RunFrame(reg.address, type, false, values), Status::Ok);
    }
}

TEST_P(EveryRegister, WrongTypeOrAddressIsAnError)
{
    const Register& reg = *reg_;
    double value = -1;
    EXPECT_EQ(library_.ReadAddress(handle_, reg.address, OtherType(reg.type), value),
              Status::InvalidDataType);
    EXPECT_EQ(library_.ReadAddress(handle_, reg.address, 42, value), Status::InvalidDataType);
    if (reg.Words() > 1) {
        EXPECT_EQ(library_.ReadAddress(handle_, reg.address + 1, static_cast<int>(reg.type), value),
                  Status::InvalidAddress);
    }
    EXPECT_EQ(value, -1);
}

TEST_P(EveryRegister, WritesAreRefusedUnlessWritable)
{
    const Register& reg = *reg_;
    std::vector<double> values{SampleValue(reg)};
    const Status byName = library_.WriteName(handle_, reg.name, values[0]);
    const Status byAddress = RunFrame(reg.address, static_cast<int>(reg.type), true, values);
    if (reg.Writable()) {
        EXPECT_EQ(byName, Status::Ok);
        EXPECT_EQ(byAddress, Status::Ok);
    } else {
        EXPECT_EQ(byName, reg.count == 1 ? Status::RegisterReadOnly : Status::InvalidValueCount);
        EXPECT_EQ(byAddress, Status::RegisterReadOnly);
    }
}

INSTANTIATE_TEST_SUITE_P(Map, EveryRegister, ::testing::ValuesIn(Names(Any)),
                         [](const auto& info) { return info.param; });

class EveryStoredRegister : public EveryRegister {};

TEST_P(EveryStoredRegister, WriteByAddressIsSeenByNameAndBack)
{
    const Register& reg = *reg_;
    const int type = static_cast<int>(reg.type);
    std::vector<double> values{SampleValue(reg)};
    ASSERT_EQ(RunFrame(reg.address, type, true, values), Status::Ok);
    double byName = -1;
    ASSERT_EQ(library_.ReadName(handle_, reg.name, byName), Status::Ok);
    EXPECT_EQ(byName, values[0]);

    ASSERT_EQ(library_.WriteName(handle_, reg.name, reg.min), Status::Ok);
    double byAddress = -1;
    ASSERT_EQ(library_.ReadAddress(handle_, reg.address, type, byAddress), Status::Ok);
    EXPECT_EQ(byAddress, reg.min);
}

TEST_P(EveryStoredRegister, WritesBeyondTheRangeAreClippedWithAWarning)
{
    const Register& reg = *reg_;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double above = reg.max + std::max(1e6, std::abs(reg.max));
    const double below = reg.min - std::max(1e6, std::abs(reg.min));
    for (const auto& [written, limit] : {std::pair{kInf, reg.max}, std::pair{-kInf, reg.min},
                                         std::pair{above, reg.max}, std::pair{below, reg.min}}) {
        EXPECT_EQ(library_.WriteName(handle_, reg.name, written), Status::ValueClipped) << written;
        double value = 0;
        ASSERT_EQ(library_.ReadName(handle_, reg.name, value), Status::Ok);
        EXPECT_EQ(value, limit) << written;
    }
}

INSTANTIATE_TEST_SUITE_P(Map, EveryStoredRegister, ::testing::ValuesIn(Names(Stored)),
                         [](const auto& info) { return info.param; });

class Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(library_.Open(DeviceType::Osprey, ConnectionType::Any, Identifier{}, handle_),
                  Status::Ok);
    }
    double Read(const char* name)
    {
        double value = -1;
        EXPECT_EQ(library_.ReadName(handle_, name, value), Status::Ok) << name;
        return value;
    }

    Library library_{SimulatedDevices(), StandardRegisterMap(), MakeMemoryStore};
    int handle_ = 0;
};

TEST_F(Device, AnalogInputsReadTheirLoopedBackOutputs)
{
    ASSERT_EQ(library_.WriteName(handle_, "DAC0", 1.5), Status::Ok);
    ASSERT_EQ(library_.WriteName(handle_, "DAC1", 4.25), Status::Ok);
    EXPECT_EQ(Read("AIN0"), 1.5);
    EXPECT_EQ(Read("AIN1"), 4.25);
}

TEST_F(Device, ResetRestoresEveryStoredRegister)
{
    for (const auto& reg : StandardRegisterMap().Registers()) {
        if (reg.Stored()) {
            ASSERT_EQ(library_.WriteName(handle_, reg.name, SampleValue(reg)), Status::Ok);
        }
    }
    EXPECT_EQ(library_.WriteName(handle_, "SIM_RESET", 5), Status::ValueClipped) << "1 at most";
    for (const auto& reg : StandardRegisterMap().Registers()) {
        if (reg.Stored()) {
            EXPECT_EQ(Read(reg.name.c_str()), reg.defaultValue) << reg.name;
        }
    }
    EXPECT_EQ(Read("SERIAL_NUMBER"), 470010001) << "what the device is stays";
}

// ---- The README's register table ----

struct Row {
    std::string address, type, access, min, max, defaultValue, unit;
};

// Rows of the table whose header is "| name | address | ... | unit |", by name.
std::map<std::string, Row> ReadmeRegisterTable()
{
    std::map<std::string, Row> rows;
    for (auto c : support::MarkdownTableRows(STANDIN_README, {"name", "address", "type", "access",
                                                              "min", "max", "default", "unit"})) {
        EXPECT_EQ(c.size(), 8u) << c.front();
        c.resize(8);
        const std::string name = support::Unquoted(c[0]);
        EXPECT_EQ(rows.count(name), 0u) << "listed twice: " << name;
        rows[name] = Row{c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    }
    return rows;
}

std::string TypeText(const Register& reg)
{
    const char* names[] = {"UINT16", "UINT32", "INT32", "FLOAT32"};
    if (reg.type == DataType::Byte) {
        return "BYTE × " + std::to_string(reg.count);
    }
    return names[static_cast<int>(reg.type)];
}

std::string AccessText(Access access)
{
    switch (access) {
    case Access::Read: return "read";
    case Access::Write: return "write";
    case Access::ReadWrite: return "read-write";
    }
    return "?";
}

std::optional<double> Number(const std::string& text)
{
    std::istringstream in(text);
    double value = 0;
    if (!(in >> value) || !in.eof()) {
        return std::nullopt;
    }
    return value;
}

// Ranges of FLOAT32 registers are given as the float they are.
bool SameLimit(const Register& reg, const std::string& cell, double limit)
{
    const auto value = Number(cell);
    if (!value) {
        return false;
    }
    return reg.type == DataType::Float32 ? static_cast<float>(*value) == static_cast<float>(limit)
                                         : *value == limit;
}

TEST(ReadmeRegisterTable, ListsEveryRegisterOfTheMap)
{
    const auto rows = ReadmeRegisterTable();
    for (const auto& reg : StandardRegisterMap().Registers()) {
        const auto it = rows.find(reg.name);
        if (it == rows.end()) {
            ADD_FAILURE() << "not in the README: " << reg.name;
            continue;
        }
        const Row& row = it->second;
        EXPECT_EQ(row.address, std::to_string(reg.address)) << reg.name;
        EXPECT_EQ(row.type, TypeText(reg)) << reg.name;
        EXPECT_EQ(row.access, AccessText(reg.access)) << reg.name;
        EXPECT_TRUE(SameLimit(reg, row.min, reg.min)) << reg.name << " min " << row.min;
        EXPECT_TRUE(SameLimit(reg, row.max, reg.max)) << reg.name << " max " << row.max;
        EXPECT_EQ(row.unit, reg.unit) << reg.name;
        // Words for what a device reports about itself; numbers otherwise.
        if (const auto d = Number(row.defaultValue)) {
            EXPECT_EQ(*d, reg.defaultValue) << reg.name;
        } else {
            EXPECT_EQ(reg.access, Access::Read) << reg.name << " default " << row.defaultValue;
        }
    }
}

TEST(ReadmeRegisterTable, ListsNothingTheMapLacks)
{
    for (const auto& [name, row] : ReadmeRegisterTable()) {
        EXPECT_NE(StandardRegisterMap().FindByName(name), nullptr) << "README only: " << name;
    }
}

}  // namespace

namespace {

using corvane_sim::Access;
using corvane_sim::DataType;
using corvane_sim::Register;
using corvane_sim::RegisterMap;

// The compiled-in table is not checked at each start: this is its check.
TEST(RegisterMapChecks, TheCompiledInMapPassesThem)
{
    EXPECT_NO_THROW(RegisterMap(corvane_sim::StandardRegisterMap().Registers()));
}

Register Float(const char* name, int address)
{
    return {name, address, DataType::Float32, Access::ReadWrite, 0.0, 1.0, 0.0, "", 1};
}

struct BrokenMap {
    const char* what;
    std::vector<Register> registers;
};

class RegisterMapChecks : public ::testing::TestWithParam<BrokenMap> {};

TEST_P(RegisterMapChecks, RefuseABrokenMap)
{
    EXPECT_THROW(RegisterMap{GetParam().registers}, std::invalid_argument);
}

Register Input(const char* name, int address, const char* source)
{
    Register reg = Float(name, address);
    reg.access = Access::Read;
    reg.loopbackOf = source;
    return reg;
}

Register Bytes(const char* name, int address, int count)
{
    Register reg = Float(name, address);
    reg.type = DataType::Byte;
    reg.count = count;
    return reg;
}

INSTANTIATE_TEST_SUITE_P(
    Broken, RegisterMapChecks,
    ::testing::Values(BrokenMap{"Overlap", {Float("A", 0), Float("B", 1)}},
                      BrokenMap{"DuplicateName", {Float("A", 0), Float("A", 2)}},
                      BrokenMap{"LoopbackToNothing", {Float("A", 0), Input("B", 2, "C")}},
                      BrokenMap{"NoValues", {Bytes("A", 0, 0)}},
                      BrokenMap{"BytesOverlap", {Bytes("A", 0, 5), Float("B", 2)}}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace

namespace {

using corvane_sim::DataType;

struct TypeNameCase {
    DataType type;
    const char* name;
};

class DataTypeNames : public ::testing::TestWithParam<TypeNameCase> {};

TEST_P(DataTypeNames, NameAndTypeGoBothWays)
{
    EXPECT_EQ(corvane_sim::DataTypeName(GetParam().type), GetParam().name);
    EXPECT_EQ(corvane_sim::DataTypeNamed(GetParam().name), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Types, DataTypeNames,
                         ::testing::Values(TypeNameCase{DataType::UInt16, "UINT16"},
                                           TypeNameCase{DataType::UInt32, "UINT32"},
                                           TypeNameCase{DataType::Int32, "INT32"},
                                           TypeNameCase{DataType::Float32, "FLOAT32"},
                                           TypeNameCase{DataType::Byte, "BYTE"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataTypeNames, OnlyTheExactSpellingNamesAType)
{
    for (const char* name : {"uint16", "UINT16 ", "CVM_UINT16", "FLOAT", ""}) {
        EXPECT_EQ(corvane_sim::DataTypeNamed(name), std::nullopt) << name;
    }
}

}  // namespace
