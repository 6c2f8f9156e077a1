// The whole register map through the library: name and address reach the
// same registers, every register keeps its range, and the README's table
// says what the map's source file holds.
#include "library/Library.h"
#include "mapfile/RegisterMapFile.h"
#include "registers/MapCheck.h"

#include "corvane_sim/ErrorCodes.h"
#include "support/MarkdownTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace {

using namespace corvane_sim;

std::vector<std::string> Names(bool (*wanted)(const Register&))
{
    std::vector<std::string> out;
    for (const auto& reg : StandardRegisterMap().Registers()) {
        if (wanted(reg)) {
            out.emplace_back(reg.name);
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
        EXPECT_EQ(library_.ReadName(handle_, reg.name, value), Status::RegisterIsText);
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
        EXPECT_EQ(byName, reg.count == 1 ? Status::RegisterReadOnly : Status::RegisterIsText);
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
            EXPECT_EQ(Read(std::string(reg.name).c_str()), reg.defaultValue) << reg.name;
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
    if (reg.type == DataType::Byte) {
        return std::string(DataTypeName(reg.type)) + " × " + std::to_string(reg.count);
    }
    return std::string(DataTypeName(reg.type));
}

// The built-in map's one source, as the map file parser reads it.
const std::vector<Register>& BuiltinMapFile()
{
    static const MapFile file = [] {
        auto loaded = LoadRegisterMapFile(STANDIN_BUILTIN_MAP);
        if (const auto* error = std::get_if<MapFileError>(&loaded)) {
            ADD_FAILURE() << Describe(STANDIN_BUILTIN_MAP, *error);
            return MapFile{};
        }
        return std::move(std::get<MapFile>(loaded));
    }();
    return file.registers;
}

// The unit of each register of the built-in map's file, which no register
// keeps: its cells are plain, so a split at commas reads them.
std::map<std::string, std::string> BuiltinUnits()
{
    std::ifstream in(STANDIN_BUILTIN_MAP);
    std::map<std::string, std::string> units;
    std::optional<std::size_t> unitCell;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');) {
            cells.push_back(cell);
        }
        if (!unitCell) {
            unitCell = std::find(cells.begin(), cells.end(), "unit") - cells.begin();
        } else {
            units[cells.at(0)] = *unitCell < cells.size() ? cells[*unitCell] : "";
        }
    }
    return units;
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
    const auto units = BuiltinUnits();
    for (const auto& reg : BuiltinMapFile()) {
        const auto it = rows.find(std::string(reg.name));
        if (it == rows.end()) {
            ADD_FAILURE() << "not in the README: " << reg.name;
            continue;
        }
        const Row& row = it->second;
        EXPECT_EQ(row.address, std::to_string(reg.address)) << reg.name;
        EXPECT_EQ(row.type, TypeText(reg)) << reg.name;
        EXPECT_EQ(row.access, NameOf(kAccessNames, reg.access)) << reg.name;
        EXPECT_TRUE(SameLimit(reg, row.min, reg.min)) << reg.name << " min " << row.min;
        EXPECT_TRUE(SameLimit(reg, row.max, reg.max)) << reg.name << " max " << row.max;
        EXPECT_EQ(row.unit, units.at(std::string(reg.name))) << reg.name;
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
    const auto& registers = BuiltinMapFile();
    for (const auto& [name, row] : ReadmeRegisterTable()) {
        EXPECT_TRUE(std::any_of(registers.begin(), registers.end(),
                                [&](const Register& reg) { return reg.name == name; }))
            << "README only: " << name;
    }
}

}  // namespace

namespace {

using namespace corvane_sim;

// The compiled-in table is not checked at each start, but as the library is
// built; this is that check again, where a build may have left it out.
TEST(RegisterMapChecks, TheCompiledInMapPassesThem)
{
    const auto problem = CheckMap(StandardRegisterMap().Registers(), StandardRegisterLines());
    EXPECT_FALSE(problem) << "corvane-builtin.csv:" << problem->line << ": " << problem->reason;
}

Register Float(const char* name, int address)
{
    return {name, address, DataType::Float32, Access::ReadWrite, 0.0, 1.0, 0.0, 1};
}

Register Input(const char* name, int address, const char* source)
{
    Register reg = Float(name, address);
    reg.access = Access::Read;
    reg.SetLoopbackOf(source);
    return reg;
}

Register Bytes(const char* name, int address, int count)
{
    Register reg = Float(name, address);
    reg.type = DataType::Byte;
    reg.count = count;
    return reg;
}

Register With(Register reg, void (*change)(Register&))
{
    change(reg);
    return reg;
}

// A map whose registers stand on lines 1, 2, ... and the problem named.
struct BrokenMap {
    const char* what;
    std::vector<Register> registers;
    int line;
    const char* reason;
};

class RegisterMapChecks : public ::testing::TestWithParam<BrokenMap> {};

TEST_P(RegisterMapChecks, RefuseABrokenMap)
{
    const auto& registers = GetParam().registers;
    const auto problem = CheckMap(RegisterList(registers.data(), registers.size()));
    ASSERT_TRUE(problem) << "accepted";
    EXPECT_EQ(problem->line, GetParam().line);
    EXPECT_EQ(problem->reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Broken, RegisterMapChecks,
    ::testing::Values(
        BrokenMap{
            "Overlap", {Float("A", 0), Float("B", 1)}, 2, "addresses of 'B' overlap 'A' on line 1"},
        BrokenMap{
            "DuplicateName", {Float("A", 0), Float("A", 2)}, 2, "name 'A' is already on line 1"},
        BrokenMap{"LoopbackToNothing",
                  {Float("A", 0), Input("B", 2, "C")},
                  2,
                  "'B' reads back 'C', which is not in the map"},
        BrokenMap{
            "NoValues", {Bytes("A", 0, 0)}, 1, "count '0' is not a whole number from 1 to 250"},
        BrokenMap{"BytesOverlap",
                  {Bytes("A", 0, 5), Float("B", 2)},
                  2,
                  "addresses of 'B' overlap 'A' on line 1"},
        BrokenMap{"NoRegisters", {}, 0, "no registers"},
        BrokenMap{"LoopbackToWhatKeepsNothing",
                  {Input("A", 0, "B"), Input("B", 2, "")},
                  1,
                  "'A' reads back 'B', which keeps no value (not read-write)"},
        BrokenMap{"LoopbackOfAnotherCount",
                  {Bytes("A", 0, 2), Input("B", 2, "A")},
                  2,
                  "'B' reads back 'A', which holds 2 values, not 1"},
        BrokenMap{"LoopbackThatCanBeWritten",
                  {Float("A", 0),
                   With(Input("B", 2, "A"), [](Register& r) { r.access = Access::ReadWrite; })},
                  2,
                  "'B' reads back 'A' but is not read-only"},
        BrokenMap{"ResetThatCannotBeWritten",
                  {With(Float("R", 0),
                        [](Register& r) {
                            r.access = Access::Read;
                            r.resetsDevice = true;
                        })},
                  1,
                  "'R' resets the device but cannot be written"},
        BrokenMap{"DefaultOutsideTheRange",
                  {Float("A", 0), With(Float("B", 2), [](Register& r) { r.defaultValue = 2; })},
                  2,
                  "default 2 is outside min-max"},
        BrokenMap{"NameLikeAnOption", {Float("-A", 0)}, 1, "name '-A' starts with '-'"}),
    [](const auto& info) { return std::string(info.param.what); });

Register Typed(const char* name, int address, DataType type)
{
    Register reg = Float(name, address);
    reg.type = type;
    return reg;
}

Register Bit(const char* name, RegisterKind kind, int address, int bit)
{
    Register reg = Typed(name, address, DataType::Bool);
    reg.kind = kind;
    reg.access = kind == RegisterKind::Holding ? Access::ReadWrite : Access::Read;
    reg.bit = bit;
    return reg;
}

Register Coil(const char* name, int address)
{
    Register reg = Typed(name, address, DataType::Bool);
    reg.kind = RegisterKind::Coil;
    return reg;
}

Register InputKind(Register reg)
{
    reg.kind = RegisterKind::Input;
    reg.access = Access::Read;
    return reg;
}

// Holding registers, coils and input registers in name order and, per kind,
// in address order, the kinds taking turns: holding 0-3, bits 0 and 3 of
// holding 4, holding 6-7; coils 0 and 1; input 0-1 and bit 2 of input 5.
std::vector<Register> InOrder(std::initializer_list<Register> after)
{
    std::vector<Register> registers = {
        Float("B0", 0),
        Coil("B1", 0),
        Float("B2", 2),
        Bit("B3", RegisterKind::Holding, 4, 0),
        Bit("B4", RegisterKind::Holding, 4, 3),
        Coil("B5", 1),
        Float("B6", 6),
        InputKind(Float("B7", 0)),
        Bit("B8", RegisterKind::Input, 5, 2),
    };
    registers.insert(registers.end(), after);
    return registers;
}

// The orders a file may give the same registers in: as listed, reversed,
// and shuffled, each register keeping its line (its place in the list from
// 1) and the last one staying last.
std::vector<std::vector<std::size_t>> OrdersOf(std::size_t count)
{
    std::vector<std::size_t> listed(count);
    for (std::size_t i = 0; i < count; ++i) {
        listed[i] = i;
    }
    std::vector<std::vector<std::size_t>> orders = {listed};
    orders.emplace_back(listed.rbegin() + 1, listed.rend()).push_back(count - 1);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::vector<std::size_t> order = listed;
        std::mt19937 random(seed);
        std::shuffle(order.begin(), order.end() - 1, random);
        orders.push_back(order);
    }
    return orders;
}

std::string Shown(const std::vector<std::size_t>& order)
{
    std::string lines = "lines";
    for (const std::size_t i : order) {
        lines += " " + std::to_string(i + 1);
    }
    return lines;
}

// Maps in order take a shorter way than maps out of order; both give the
// same answer, on the same line.
class RegisterMapChecksInAnyOrder : public ::testing::TestWithParam<BrokenMap> {};

TEST_P(RegisterMapChecksInAnyOrder, RefuseABrokenMapAlike)
{
    const auto& listed = GetParam().registers;
    for (const auto& order : OrdersOf(listed.size())) {
        std::vector<Register> registers;
        std::vector<int> lines;
        for (const std::size_t i : order) {
            registers.push_back(listed[i]);
            lines.push_back(static_cast<int>(i) + 1);
        }
        const auto problem =
            CheckMap(RegisterList(registers.data(), registers.size()), lines.data());
        ASSERT_TRUE(problem) << "accepted, " << Shown(order);
        EXPECT_EQ(problem->line, GetParam().line) << Shown(order);
        EXPECT_EQ(problem->reason, GetParam().reason) << Shown(order);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Broken, RegisterMapChecksInAnyOrder,
    ::testing::Values(
        BrokenMap{"DuplicateName", InOrder({Float("C", 10), Float("B2", 12)}), 11,
                  "name 'B2' is already on line 3"},
        BrokenMap{"DuplicateOfTheFirst", InOrder({Float("B0", 12)}), 10,
                  "name 'B0' is already on line 1"},
        BrokenMap{"Overlap", InOrder({Float("C", 7)}), 10,
                  "addresses of 'C' overlap 'B6' on line 7"},
        BrokenMap{"OverlapOfTheLowest", InOrder({Typed("C", 1, DataType::UInt16)}), 10,
                  "addresses of 'C' overlap 'B0' on line 1"},
        BrokenMap{"SameBitOfAnEarlierWord", InOrder({Bit("C", RegisterKind::Holding, 4, 3)}), 10,
                  "bit 3 of 'C' is that of 'B4' on line 5"},
        BrokenMap{
            "SameBitOfTheWordBefore",
            InOrder({Bit("C", RegisterKind::Holding, 8, 1), Bit("D", RegisterKind::Holding, 8, 15),
                     Bit("E", RegisterKind::Holding, 8, 1)}),
            12, "bit 1 of 'E' is that of 'C' on line 10"},
        BrokenMap{"WholeRegisterOverABit", InOrder({InputKind(Float("C", 4))}), 10,
                  "addresses of 'C' overlap 'B8' on line 9"},
        BrokenMap{"BitOfAWholeRegister", InOrder({Bit("C", RegisterKind::Holding, 3, 0)}), 10,
                  "addresses of 'C' overlap 'B2' on line 3"},
        BrokenMap{"TwoCoilsAtOneAddress", InOrder({Coil("C", 1)}), 10,
                  "addresses of 'C' overlap 'B5' on line 6"},
        BrokenMap{"LoopbackToNothing", InOrder({Input("C", 10, "Q")}), 10,
                  "'C' reads back 'Q', which is not in the map"},
        BrokenMap{"LoopbackOfAnotherCount", InOrder({Bytes("C", 10, 4), Input("D", 12, "C")}), 11,
                  "'D' reads back 'C', which holds 4 values, not 1"},
        BrokenMap{"ScaledByAFloat",
                  InOrder({With(Typed("C", 10, DataType::UInt16),
                                [](Register& r) { r.SetScaleRegister("B6"); })}),
                  10, "'C' is scaled by 'B6', which is not one whole number (FLOAT32)"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RegisterMapChecksInAnyOrder, AcceptAGoodMapAndHandItOverInTheOrderAdded)
{
    // Kinds share addresses; bits of one word and registers that touch do not clash.
    const auto listed = InOrder({
        Bit("C", RegisterKind::Holding, 5, 1),
        Typed("D", 8, DataType::UInt16),
        Input("E", 9, "B2"),
        With(Typed("F", 12, DataType::UInt16), [](Register& r) { r.SetScaleRegister("G"); }),
        InputKind(Typed("G", 3, DataType::Int16)),
        Bit("H", RegisterKind::Holding, 5, 0),
        Coil("I", 65535),
    });
    for (const auto& order : OrdersOf(listed.size())) {
        MapChecker checker;
        for (const std::size_t i : order) {
            const auto problem = checker.Add(listed[i], static_cast<int>(i) + 1);
            ASSERT_FALSE(problem) << Shown(order) << ": line " << problem->line << ": "
                                  << problem->reason;
        }
        const auto problem = checker.Finish();
        ASSERT_FALSE(problem) << Shown(order) << ": line " << problem->line << ": "
                              << problem->reason;
        const auto registers = checker.TakeRegisters();
        const auto lines = checker.TakeLines();
        ASSERT_EQ(registers.size(), order.size());
        ASSERT_EQ(lines.size(), order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            EXPECT_EQ(registers[k].name, listed[order[k]].name) << Shown(order);
            EXPECT_EQ(lines[k], static_cast<int>(order[k]) + 1) << Shown(order);
        }
    }
}

struct Covering {
    int address;
    const char* name;  // null: no register there
};

void PrintTo(const Covering& c, std::ostream* os)
{
    *os << "address " << c.address;
}

class RegisterMapCovering : public ::testing::TestWithParam<Covering> {};

// The registers of the built-in map, and the same in another order, as a
// file may list them.
TEST_P(RegisterMapCovering, FindsTheRegisterAWordBelongsTo)
{
    const auto& c = GetParam();
    const RegisterList table = StandardRegisterMap().Registers();
    std::vector<Register> reversed(table.begin(), table.end());
    std::reverse(reversed.begin(), reversed.end());
    const RegisterMap shuffled(std::move(reversed));
    for (const RegisterMap* map : {&StandardRegisterMap(), &shuffled}) {
        const Register* reg = map->FindCovering(c.address);
        if (c.name == nullptr) {
            EXPECT_EQ(reg, nullptr) << reg->name;
            continue;
        }
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->name, c.name);
        EXPECT_EQ(map->FindByAddress(c.address), reg->address == c.address ? reg : nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, RegisterMapCovering,
    ::testing::Values(Covering{0, "AIN0"}, Covering{1, "AIN0"}, Covering{2, "AIN1"},
                      Covering{4, nullptr}, Covering{1101, "DAC0"}, Covering{55111, nullptr},
                      Covering{60020, "ETHERNET_MAC"}, Covering{60023, "ETHERNET_MAC"},
                      Covering{60024, "ETHERNET_IP"}, Covering{61999, "SYSTEM_REBOOT"},
                      Covering{62000, nullptr}, Covering{65535, nullptr}, Covering{-1, nullptr}));

// A map of every kind, with bit rows and arrays, as a file may list it:
// each kind in address order but the kinds mixed.
std::vector<Register> MixedKinds()
{
    const auto row = [](const char* name, RegisterKind kind, int address) {
        RowCells cells;
        cells.name = name;
        cells.kind = kind;
        cells.address = address;
        cells.access = Access::ReadWrite;
        return cells;
    };
    auto typed = [&](const char* name, int address, DataType type, int count) {
        RowCells cells = row(name, RegisterKind::Holding, address);
        cells.type = type;
        cells.count = count;
        return RegisterOfRow(cells);
    };
    auto bit = [&](const char* name, RegisterKind kind, int address, int bit) {
        RowCells cells = row(name, kind, address);
        cells.bit = bit;
        return RegisterOfRow(cells);
    };
    return {
        typed("H_FLOAT", 0, DataType::Float32, 1),
        RegisterOfRow(row("COIL_0", RegisterKind::Coil, 0)),
        RegisterOfRow(row("IN_0", RegisterKind::Input, 0)),
        typed("H_BYTES", 2, DataType::Byte, 5),
        RegisterOfRow(row("DISC_3", RegisterKind::Discrete, 3)),
        bit("H_BIT_2", RegisterKind::Holding, 6, 2),
        bit("H_BIT_0", RegisterKind::Holding, 6, 0),
        RegisterOfRow(row("COIL_7", RegisterKind::Coil, 7)),
        bit("IN_BIT_15", RegisterKind::Input, 6, 15),
        typed("H_WORD", 7, DataType::UInt16, 1),
        RegisterOfRow(row("IN_1", RegisterKind::Input, 1)),
    };
}

struct Lookup {
    RegisterKind kind;
    int address;
    const char* covering;  // null: no whole register there
    const char* starting;  // the one that starts there, if any
    const char* bits;      // the bit rows there, by bit, space-separated
};

void PrintTo(const Lookup& l, std::ostream* os)
{
    *os << "kind " << static_cast<int>(l.kind) << " address " << l.address;
}

class RegisterMapIndex : public ::testing::TestWithParam<Lookup> {};

// However a map's rows are ordered, lookups by address find the same
// registers, and each register's values start where the map's order says.
TEST_P(RegisterMapIndex, FindsTheSameRegistersInAnyOrder)
{
    const auto& l = GetParam();
    std::vector<std::vector<Register>> orders(4, MixedKinds());
    std::reverse(orders[1].begin(), orders[1].end());
    std::mt19937 random(11);
    std::shuffle(orders[2].begin(), orders[2].end(), random);
    std::stable_sort(orders[3].begin(), orders[3].end(), [](const Register& a, const Register& b) {
        return std::tie(a.kind, a.address, a.bit) < std::tie(b.kind, b.address, b.bit);
    });
    for (auto& registers : orders) {
        const RegisterMap map(std::move(registers));
        const auto name = [](const Register* reg) {
            return reg == nullptr ? std::string("none") : std::string(reg->name);
        };
        const auto orNone = [](const char* name) { return std::string(name ? name : "none"); };
        EXPECT_EQ(name(map.FindCovering(l.kind, l.address)), orNone(l.covering));
        EXPECT_EQ(name(map.FindByAddress(l.kind, l.address)), orNone(l.starting));
        std::string bits;
        for (const Register* reg : map.BitsAt(l.kind, l.address)) {
            bits += (bits.empty() ? "" : " ") + std::string(reg->name);
        }
        EXPECT_EQ(bits, l.bits);
        std::size_t next = 0;
        for (const auto& reg : map.Registers()) {
            EXPECT_EQ(map.FirstValue(reg), next) << reg.name;
            next += static_cast<std::size_t>(reg.count);
        }
        EXPECT_EQ(map.ValueCount(), next);
    }
}

constexpr auto kHolding = RegisterKind::Holding;
constexpr auto kInput = RegisterKind::Input;
constexpr auto kCoil = RegisterKind::Coil;
constexpr auto kDiscrete = RegisterKind::Discrete;

INSTANTIATE_TEST_SUITE_P(
    Kinds, RegisterMapIndex,
    ::testing::Values(
        Lookup{kHolding, 0, "H_FLOAT", "H_FLOAT", ""}, Lookup{kHolding, 1, "H_FLOAT", nullptr, ""},
        Lookup{kHolding, 2, "H_BYTES", "H_BYTES", ""}, Lookup{kHolding, 4, "H_BYTES", nullptr, ""},
        Lookup{kHolding, 5, nullptr, nullptr, ""},
        Lookup{kHolding, 6, nullptr, nullptr, "H_BIT_0 H_BIT_2"},
        Lookup{kHolding, 7, "H_WORD", "H_WORD", ""}, Lookup{kHolding, 8, nullptr, nullptr, ""},
        Lookup{kHolding, -1, nullptr, nullptr, ""}, Lookup{kInput, 0, "IN_0", "IN_0", ""},
        Lookup{kInput, 1, "IN_1", "IN_1", ""}, Lookup{kInput, 6, nullptr, nullptr, "IN_BIT_15"},
        Lookup{kInput, 7, nullptr, nullptr, ""}, Lookup{kCoil, 0, "COIL_0", "COIL_0", ""},
        Lookup{kCoil, 1, nullptr, nullptr, ""}, Lookup{kCoil, 7, "COIL_7", "COIL_7", ""},
        Lookup{kDiscrete, 3, "DISC_3", "DISC_3", ""}, Lookup{kDiscrete, 0, nullptr, nullptr, ""}));

// Names found whole: not by their ends, their lengths or a part of them.
TEST(RegisterMapNames, FindTheRegisterOfThatNameOnly)
{
    const char* const names[] = {"A",           "AB",         "BB",          "REGISTER_01",
                                 "REGISTER_11", "REGISTER_1", "XREGISTER_01"};
    std::vector<Register> registers;
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
        registers.push_back(Float(names[i], 2 * i));
    }
    const RegisterMap map(std::move(registers));
    for (const char* name : names) {
        const Register* reg = map.FindByName(name);
        ASSERT_NE(reg, nullptr) << name;
        EXPECT_EQ(reg->name, name);
    }
    for (const char* name :
         {"", "B", "AA", "REGISTER_21", "REGISTER_0", "register_01", "REGISTER_011", "A "}) {
        EXPECT_EQ(map.FindByName(name), nullptr) << name;
    }
}

// Where every register holds one value, the values lie in map order too.
TEST(RegisterMapIndex, LaysOutOneValueARegister)
{
    std::vector<Register> registers = {Float("A", 4), Float("B", 0), Float("C", 2)};
    const RegisterMap map(std::move(registers));
    ASSERT_EQ(map.ValueCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(map.FirstValue(map.Registers()[i]), i);
    }
    ASSERT_NE(map.FindByAddress(0), nullptr);
    EXPECT_EQ(map.FindByAddress(0)->name, "B");
    ASSERT_NE(map.FindCovering(5), nullptr);
    EXPECT_EQ(map.FindCovering(5)->name, "A");
}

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
    EXPECT_EQ(corvane_sim::ValueNamed(corvane_sim::kDataTypeNames, GetParam().name),
              GetParam().type);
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
        EXPECT_EQ(corvane_sim::ValueNamed(corvane_sim::kDataTypeNames, name), std::nullopt) << name;
    }
}

}  // namespace
