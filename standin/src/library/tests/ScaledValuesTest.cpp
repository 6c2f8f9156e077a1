// A simulated device of a map that scales, has every kind and bit rows,
// built in code: values by name and by address, the raw values its store
// and state file keep, and the scale factor another register holds.
#include "library/DeviceIdentity.h"
#include "registers/RegisterAccess.h"
#include "status/Status.h"
#include "store/FileRegisterStore.h"
#include "support/Files.h"
#include "support/Osprey.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace corvane_sim;
using support::Osprey;

constexpr double kInf = std::numeric_limits<double>::infinity();

RowCells Row(const char* name, RegisterKind kind, int address, std::optional<DataType> type,
             Access access = Access::ReadWrite)
{
    RowCells row;
    row.name = name;
    row.kind = kind;
    row.address = address;
    row.type = type;
    row.access = access;
    return row;
}

RowCells Scaled(RowCells row, double scale, double offset, std::optional<double> min,
                std::optional<double> max, std::optional<double> defaultValue = std::nullopt)
{
    row.scale = scale;
    row.offset = offset;
    row.min = min;
    row.max = max;
    row.defaultValue = defaultValue;
    return row;
}

RowCells ScaledBy(RowCells row, const char* scaleRegister, std::optional<double> defaultValue)
{
    row.scaleRegister = scaleRegister;
    row.defaultValue = defaultValue;
    return row;
}

RowCells Ranged(RowCells row, double min, double max, double defaultValue)
{
    row.min = min;
    row.max = max;
    row.defaultValue = defaultValue;
    return row;
}

RowCells Bit(RowCells row, int bit)
{
    row.bit = bit;
    return row;
}

constexpr auto kHolding = RegisterKind::Holding;
constexpr auto kInput = RegisterKind::Input;

// A data sheet's registers: 0.01 Hz, 0.1 °C, a negative scale with an
// offset, a scale factor register and the value it scales, and one of each
// other kind.
std::vector<Register> DeviceRegisters()
{
    const RowCells rows[] = {
        Scaled(Row("FREQ", kHolding, 0, DataType::UInt16), 0.01, 0, 0, 600),
        Scaled(Row("TEMP", kHolding, 1, DataType::Int16), 0.1, 0, -40, 125, 21.5),
        Scaled(Row("INVERTED", kHolding, 2, DataType::Int16), -0.5, 10, -100, 100),
        Scaled(Row("LEVEL", kHolding, 3, DataType::UInt16), 0.5, -100, std::nullopt, std::nullopt),
        Scaled(Row("GAIN", kHolding, 4, DataType::Float32), 0.001, 0, -1, 1),
        // Bounds off the grid, and one on it only up to rounding (0.7 / 0.07
        // is 9.999999999999998).
        Scaled(Row("LIMITED", kHolding, 6, DataType::Int16), 0.1, 0, -10.06, 10.06),
        Scaled(Row("STEP", kHolding, 7, DataType::UInt16), 0.07, 0, 0, 0.7),
        Ranged(Row("SF", kHolding, 10, DataType::Int16), -32768, 32767, -2),
        ScaledBy(Row("POWER", kHolding, 11, DataType::Int32), "SF", 12.34),
        Ranged(Row("SF_REAL", kHolding, 14, DataType::Float32), -100, 100, 0),
        ScaledBy(Row("ENERGY", kHolding, 16, DataType::UInt32), "SF_REAL", std::nullopt),
        ScaledBy(Row("ENERGY_SF", kHolding, 18, DataType::UInt32), "SF", std::nullopt),
        Scaled(Row("AMBIENT", kInput, 1, DataType::Int16, Access::Read), 0.1, 0, std::nullopt,
               std::nullopt, 19.5),
        Row("RUN", RegisterKind::Coil, 0, std::nullopt),
        Row("ALARM", RegisterKind::Discrete, 0, std::nullopt, Access::Read),
        Bit(Row("FLAG0", kHolding, 20, std::nullopt), 0),
        Bit(Row("FLAG5", kHolding, 20, std::nullopt), 5),
        Bit(Row("INPUT_FLAG", kInput, 20, std::nullopt, Access::Read), 1),
    };
    std::vector<Register> registers;
    for (const auto& row : rows) {
        registers.push_back(RegisterOfRow(row));
    }
    return registers;
}

class ScaledDevice : public testing::Test {
protected:
    ScaledDevice() : map_(DeviceRegisters(), "scaled") { Reopen(); }

    // Another process's view of the device, from its state file.
    void Reopen()
    {
        store_ = std::make_unique<FileRegisterStore>(folder_, Osprey().serialNumber, map_,
                                                     InitialValueArray(Osprey(), map_));
        access_ = std::make_unique<RegisterAccess>(map_, *store_);
    }
    double Raw(const char* name) const
    {
        return store_->Load(*map_.FindByName(name)).at(0).Number();
    }
    double Read(const char* name)
    {
        double value = -12345;
        EXPECT_EQ(access_->ReadName(name, value), Status::Ok) << name;
        return value;
    }
    std::string StateText() const
    {
        return support::ContentOf(
            folder_ / ("device-" + std::to_string(Osprey().serialNumber) + "-map-scaled.state"));
    }

    const support::TempFolder temp_{"cvm-scaled"};
    const std::filesystem::path folder_{temp_.Path()};
    RegisterMap map_;
    std::unique_ptr<FileRegisterStore> store_;
    std::unique_ptr<RegisterAccess> access_;
};

struct ScaledWrite {
    const char* name;
    double written;
    Status status;
    double raw;   // what the device holds
    double read;  // what reads give back
};

std::ostream& operator<<(std::ostream& os, const ScaledWrite& c)
{
    return os << c.name << '=' << std::setprecision(17) << c.written;
}

class ScaledWrites : public ScaledDevice, public testing::WithParamInterface<ScaledWrite> {};

TEST_P(ScaledWrites, KeepTheRawValueAndReadBackTheValue)
{
    const ScaledWrite& c = GetParam();
    EXPECT_EQ(access_->WriteName(c.name, c.written), c.status);
    EXPECT_EQ(Raw(c.name), c.raw);
    EXPECT_EQ(Read(c.name), c.read);
    Reopen();
    EXPECT_EQ(Read(c.name), c.read) << "from the state file";
}

INSTANTIATE_TEST_SUITE_P(Values, ScaledWrites,
                         testing::Values(ScaledWrite{"FREQ", 50, Status::Ok, 5000, 50},
                                         ScaledWrite{"FREQ", 49.99, Status::Ok, 4999, 49.99},
                                         ScaledWrite{"FREQ", 600, Status::Ok, 60000, 600},
                                         ScaledWrite{"TEMP", -12.5, Status::Ok, -125, -12.5},
                                         ScaledWrite{"TEMP", 21.3, Status::Ok, 213, 21.3},
                                         ScaledWrite{"TEMP", -40, Status::Ok, -400, -40},
                                         // 3 / 10, not 3 × 0.1 (0.30000000000000004).
                                         ScaledWrite{"TEMP", 0.3, Status::Ok, 3, 0.3},
                                         ScaledWrite{"STEP", 0.7, Status::Ok, 10, 10 * 0.07},
                                         ScaledWrite{"LIMITED", 10, Status::Ok, 100, 10},
                                         // raw = (value - 10) / -0.5
                                         ScaledWrite{"INVERTED", 0, Status::Ok, 20, 0},
                                         ScaledWrite{"INVERTED", 12, Status::Ok, -4, 12},
                                         ScaledWrite{"INVERTED", -100, Status::Ok, 220, -100},
                                         ScaledWrite{"LEVEL", 0, Status::Ok, 200, 0},
                                         ScaledWrite{"LEVEL", -100, Status::Ok, 0, -100},
                                         ScaledWrite{"GAIN", 0.5, Status::Ok, 500, 0.5},
                                         // The scale factor register's default, -2.
                                         ScaledWrite{"POWER", 12.34, Status::Ok, 1234, 12.34},
                                         ScaledWrite{"POWER", -0.07, Status::Ok, -7, -0.07}));

// Onto the scale's grid is rounding, no warning; only beyond min-max, in
// value units, is clipping.
INSTANTIATE_TEST_SUITE_P(Rounded, ScaledWrites,
                         testing::Values(ScaledWrite{"FREQ", 50.004, Status::Ok, 5000, 50},
                                         ScaledWrite{"TEMP", 21.34, Status::Ok, 213, 21.3},
                                         ScaledWrite{"TEMP", 21.35, Status::Ok, 214, 21.4},
                                         ScaledWrite{"LEVEL", 0.3, Status::Ok, 201, 0.5},
                                         ScaledWrite{"FREQ", 600.004, Status::Ok, 60000, 600},
                                         ScaledWrite{"TEMP", -40.04, Status::Ok, -400, -40},
                                         ScaledWrite{"INVERTED", 100.2, Status::Ok, -180, 100}));

INSTANTIATE_TEST_SUITE_P(
    Clipped, ScaledWrites,
    testing::Values(ScaledWrite{"FREQ", 600.006, Status::ValueClipped, 60000, 600},
                    ScaledWrite{"FREQ", 700, Status::ValueClipped, 60000, 600},
                    ScaledWrite{"FREQ", -0.01, Status::ValueClipped, 0, 0},
                    ScaledWrite{"TEMP", 200, Status::ValueClipped, 1250, 125},
                    ScaledWrite{"TEMP", -kInf, Status::ValueClipped, -400, -40},
                    ScaledWrite{"INVERTED", 101, Status::ValueClipped, -180, 100},
                    ScaledWrite{"INVERTED", -1e300, Status::ValueClipped, 220, -100},
                    // min and max left empty: the type's raw range, scaled.
                    ScaledWrite{"LEVEL", 40000, Status::ValueClipped, 65535, 32667.5},
                    ScaledWrite{"LEVEL", -101, Status::ValueClipped, 0, -100},
                    ScaledWrite{"GAIN", 2, Status::ValueClipped, 1000, 1},
                    // Within min-max, but the nearest step is not: the value
                    // kept is the last step inside.
                    ScaledWrite{"LIMITED", 10.06, Status::ValueClipped, 100, 10},
                    ScaledWrite{"LIMITED", -10.06, Status::ValueClipped, -100, -10},
                    ScaledWrite{"STEP", 0.75, Status::ValueClipped, 10, 10 * 0.07},
                    ScaledWrite{"POWER", 3e9, Status::ValueClipped, 2147483647, 21474836.47}));

TEST_F(ScaledDevice, DefaultsAreHeldRaw)
{
    EXPECT_EQ(Raw("TEMP"), 215);
    EXPECT_EQ(Read("TEMP"), 21.5);
    EXPECT_EQ(Raw("AMBIENT"), 195);
    EXPECT_EQ(Read("AMBIENT"), 19.5);
    // Scaled by SF's default, 10^-2.
    EXPECT_EQ(Raw("POWER"), 1234);
    EXPECT_EQ(Read("POWER"), 12.34);
    // Left empty: zero, or the bound nearest to it.
    EXPECT_EQ(Raw("FREQ"), 0);
    EXPECT_EQ(Raw("LEVEL"), 200);
}

TEST_F(ScaledDevice, TheStateFileHoldsRawValues)
{
    ASSERT_EQ(access_->WriteName("TEMP", -12.5), Status::Ok);
    ASSERT_EQ(access_->WriteName("FREQ", 49.99), Status::Ok);
    const std::string text = StateText();
    EXPECT_NE(text.find("\nTEMP -125\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nFREQ 4999\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPOWER 1234\n"), std::string::npos) << text;
}

// The scale register is read at each access: what it holds now scales.
TEST_F(ScaledDevice, AScaleFactorRegisterScalesByItsPowerOfTen)
{
    ASSERT_EQ(access_->WriteName("SF", 1), Status::Ok);
    EXPECT_EQ(Read("POWER"), 12340);
    ASSERT_EQ(access_->WriteName("SF", 0), Status::Ok);
    EXPECT_EQ(Read("POWER"), 1234);
    ASSERT_EQ(access_->WriteName("POWER", 99), Status::Ok);
    EXPECT_EQ(Raw("POWER"), 99);
    ASSERT_EQ(access_->WriteName("SF", -1), Status::Ok);
    EXPECT_EQ(Read("POWER"), 9.9);
    ASSERT_EQ(access_->WriteName("POWER", 0.25), Status::Ok);
    EXPECT_EQ(Raw("POWER"), 3) << "2.5 rounded half away from zero";
}

// Another program changes the scale factor while this one has the device
// open: a write by name or by address is scaled as the device is then.
TEST_F(ScaledDevice, AScaledWriteTakesTheScaleFactorTheDeviceHasThen)
{
    FileRegisterStore other(folder_, Osprey().serialNumber, map_,
                            InitialValueArray(Osprey(), map_));
    RegisterAccess otherAccess(map_, other);
    ASSERT_EQ(otherAccess.WriteName("SF", 1), Status::Ok);

    ASSERT_EQ(access_->WriteName("POWER", 100), Status::Ok);
    double values[] = {2000};
    int errorAddress = -1;
    ASSERT_EQ(access_->RunFrames({{18, static_cast<int>(DataType::UInt32), true, 1}}, values,
                                 errorAddress),
              Status::Ok);
    Reopen();
    EXPECT_EQ(Raw("POWER"), 10);
    EXPECT_EQ(Read("POWER"), 100);
    EXPECT_EQ(Raw("ENERGY_SF"), 200);
    EXPECT_EQ(Read("ENERGY_SF"), 2000);
}

struct FactorCase {
    const char* factorRegister;
    const char* scaled;
    double factor;
    bool taken;
};

std::ostream& operator<<(std::ostream& os, const FactorCase& c)
{
    return os << c.factorRegister << '=' << c.factor;
}

class ScaleFactors : public ScaledDevice, public testing::WithParamInterface<FactorCase> {};

// A whole number from -10 to 10, or the read and the write fail and nothing
// is written.
TEST_P(ScaleFactors, AreWholeNumbersFromMinusTenToTen)
{
    const FactorCase& c = GetParam();
    ASSERT_EQ(access_->WriteName(c.scaled, 0), Status::Ok);
    const double rawBefore = Raw(c.scaled);
    ASSERT_EQ(access_->WriteName(c.factorRegister, c.factor), Status::Ok);
    double value = -12345;
    if (c.taken) {
        EXPECT_EQ(access_->ReadName(c.scaled, value), Status::Ok);
        EXPECT_EQ(access_->WriteName(c.scaled, 0), Status::Ok);
        return;
    }
    EXPECT_EQ(access_->ReadName(c.scaled, value), Status::InvalidScaleFactor);
    EXPECT_EQ(value, -12345) << "no value on failure";
    EXPECT_EQ(access_->WriteName(c.scaled, 1), Status::InvalidScaleFactor);
    EXPECT_EQ(Raw(c.scaled), rawBefore);
    double frame = 1;
    int errorAddress = -1;
    const Register& reg = *map_.FindByName(c.scaled);
    EXPECT_EQ(access_->RunFrames({{reg.address, static_cast<int>(reg.type), true, 1}}, &frame,
                                 errorAddress),
              Status::InvalidScaleFactor);
    EXPECT_EQ(errorAddress, reg.address);
    EXPECT_EQ(Raw(c.scaled), rawBefore);
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaleFactors,
                         testing::Values(FactorCase{"SF", "POWER", 10, true},
                                         FactorCase{"SF", "POWER", -10, true},
                                         FactorCase{"SF", "POWER", 11, false},
                                         FactorCase{"SF", "POWER", -11, false},
                                         FactorCase{"SF", "POWER", 32767, false},
                                         FactorCase{"SF_REAL", "ENERGY", 3, true},
                                         FactorCase{"SF_REAL", "ENERGY", 1.5, false},
                                         FactorCase{"SF_REAL", "ENERGY", -0.5, false}));

// As a server writes what the wire carries: raw, held to the raw range
// that min and max in value units give at the scale in force; a register
// scaled by another register's power of ten takes any raw value of its type,
// whatever that register holds.
TEST_F(ScaledDevice, RawWritesKeepTheRawRange)
{
    const Register& temp = *map_.FindByName("TEMP");
    EXPECT_EQ(access_->WriteRaw(temp, {-125}), Status::Ok);
    EXPECT_EQ(Read("TEMP"), -12.5);
    EXPECT_EQ(access_->WriteRaw(temp, {2000}), Status::ValueClipped);
    EXPECT_EQ(Raw("TEMP"), 1250);

    const Register& power = *map_.FindByName("POWER");
    EXPECT_EQ(access_->WriteRaw(power, {-7}), Status::Ok);
    EXPECT_EQ(Read("POWER"), -0.07);
    ASSERT_EQ(access_->WriteName("SF", 11), Status::Ok);
    EXPECT_EQ(access_->WriteRaw(power, {5}), Status::Ok);
    EXPECT_EQ(Raw("POWER"), 5);

    EXPECT_EQ(access_->WriteRaw(*map_.FindByName("RUN"), {2}), Status::InvalidArgument);
    EXPECT_EQ(access_->WriteRaw(*map_.FindByName("AMBIENT"), {1}), Status::RegisterReadOnly);
    EXPECT_EQ(Raw("AMBIENT"), 195);
}

// Checked for every register of the frame before any is written.
TEST_F(ScaledDevice, AFrameWithABadScaleFactorWritesNothing)
{
    ASSERT_EQ(access_->WriteName("SF", 11), Status::Ok);
    // ENERGY (scaled by SF_REAL, 0) at 16, ENERGY_SF (by SF) at 18: one frame.
    double values[] = {3, 5};
    int errorAddress = -1;
    EXPECT_EQ(access_->RunFrames({{16, static_cast<int>(DataType::UInt32), true, 2}}, values,
                                 errorAddress),
              Status::InvalidScaleFactor);
    EXPECT_EQ(errorAddress, 16);
    EXPECT_EQ(Raw("ENERGY"), 0);
    EXPECT_EQ(Raw("ENERGY_SF"), 0);
    ASSERT_EQ(access_->WriteName("SF", 0), Status::Ok);
    EXPECT_EQ(access_->RunFrames({{16, static_cast<int>(DataType::UInt32), true, 2}}, values,
                                 errorAddress),
              Status::Ok);
    EXPECT_EQ(Raw("ENERGY"), 3);
    EXPECT_EQ(Raw("ENERGY_SF"), 5);
}

// A device's first raw values: each register's default as its type holds
// it, bit for bit (a FLOAT32 keeps a negative zero, integers have none).
struct FirstRaw {
    const char* what;
    RowCells row;
    RawValues raw;
};

void PrintTo(const FirstRaw& c, std::ostream* os)
{
    *os << c.what;
}

RowCells Counted(RowCells row, int count)
{
    row.count = count;
    return row;
}

class DeviceFirstValues : public testing::TestWithParam<FirstRaw> {};

TEST_P(DeviceFirstValues, AreTheDefaultsAsTheTypeHoldsThem)
{
    const auto& c = GetParam();
    // Another register before it, so that its values start past the first.
    const RegisterMap map(
        {RegisterOfRow(Ranged(Row("FIRST", kHolding, 0, DataType::UInt16), 0, 10, 3)),
         RegisterOfRow(c.row)},
        "first");
    const ValueArray values = InitialValueArray(Osprey(), map);
    ASSERT_EQ(values.size(), 1 + c.raw.size());
    EXPECT_EQ(values[0], 3);
    for (std::size_t i = 0; i < c.raw.size(); ++i) {
        EXPECT_EQ(values[1 + i], c.raw[i]) << i;
        EXPECT_EQ(std::signbit(values[1 + i].Number()), std::signbit(c.raw[i].Number())) << i;
    }
}

// A store whose values were never written reads its defaults, then keeps
// every register's through its first write.
TEST(PowerOnValues, AreAStoresUntilItsFirstWrite)
{
    const RegisterMap map(DeviceRegisters(), "scaled");
    const support::TempFolder folder("power-on-values");
    const ValueArray all = InitialValueArray(Osprey(), map);
    FileRegisterStore store(folder.Path(), Osprey().serialNumber, map, all);
    for (const auto& reg : map.Registers()) {
        EXPECT_EQ(store.Load(reg), SimulatedRead(map, all, reg)) << reg.name;
    }
    store.Save(*map.FindByName("FREQ"), {123});
    FileRegisterStore reopened(folder.Path(), Osprey().serialNumber, map, all);
    for (const auto& reg : map.Registers()) {
        const auto expected = reg.name == "FREQ" ? RawValues{123} : SimulatedRead(map, all, reg);
        EXPECT_EQ(store.Load(reg), expected) << reg.name;
        EXPECT_EQ(reopened.Load(reg), expected) << reg.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plain, DeviceFirstValues,
    testing::Values(
        FirstRaw{"no default", Row("R", kHolding, 1, DataType::UInt16), {0}},
        FirstRaw{"zero", Ranged(Row("R", kHolding, 1, DataType::Int16), -5, 5, 0), {0}},
        FirstRaw{"integer negative zero",
                 Ranged(Row("R", kHolding, 1, DataType::Int16), -5, 5, -0.0),
                 {0}},
        FirstRaw{"float negative zero",
                 Ranged(Row("R", kHolding, 1, DataType::Float32), -1, 1, -0.0),
                 {-0.0}},
        FirstRaw{"float64 negative zero",
                 Ranged(Row("R", kHolding, 1, DataType::Float64), -1, 1, -0.0),
                 {-0.0}},
        FirstRaw{"uint64 largest",
                 Ranged(Row("R", kHolding, 1, DataType::UInt64), 0, 0x1p64, 0x1p64),
                 {RawValue::Whole(std::numeric_limits<std::uint64_t>::max())}},
        FirstRaw{"float",
                 Ranged(Row("R", kHolding, 1, DataType::Float32), -1, 1, 0.1),
                 {static_cast<double>(0.1f)}},
        FirstRaw{
            "range above zero", Scaled(Row("R", kHolding, 1, DataType::Int16), 1, 0, 5, 10), {5}},
        FirstRaw{"range below zero",
                 Scaled(Row("R", kHolding, 1, DataType::Int32), 1, 0, -10, -5),
                 {-5}},
        FirstRaw{"whole", Ranged(Row("R", kHolding, 1, DataType::UInt32), 0, 100, 7), {7}},
        FirstRaw{"bytes",
                 Counted(Ranged(Row("R", kHolding, 1, DataType::Byte), 0, 255, 4), 3),
                 {4, 4, 4}},
        FirstRaw{"zero bytes", Counted(Row("R", kHolding, 1, DataType::Byte), 2), {0, 0}},
        FirstRaw{"coil", Ranged(Row("R", RegisterKind::Coil, 0, std::nullopt), 0, 1, 1), {1}},
        FirstRaw{"scaled zero",
                 Scaled(Row("R", kHolding, 1, DataType::Int16), 0.1, 5, -10, 10, 0),
                 {-50}}));

// A scale no value converts back through: a map the map check let by is
// still no reason to send anything.
TEST(ScaleOfZero, IsNoScale)
{
    const RegisterMap map({RegisterOfRow(Scaled(Row("ZERO", kHolding, 0, DataType::UInt16), 0, 0,
                                                std::nullopt, std::nullopt))},
                          "zero");
    MemoryRegisterStore store(map, InitialValueArray(Osprey(), map));
    RegisterAccess access(map, store);
    double value = -12345;
    EXPECT_EQ(access.ReadName("ZERO", value), Status::InvalidScaleFactor);
    EXPECT_EQ(access.WriteName("ZERO", 1), Status::InvalidScaleFactor);
    EXPECT_EQ(store.Load(*map.FindByName("ZERO")), RawValues{0});
}

// The address functions reach whole holding registers, converting as names do.
TEST_F(ScaledDevice, AddressesReachHoldingRegistersScaled)
{
    ASSERT_EQ(access_->WriteName("TEMP", -12.5), Status::Ok);
    double value = 0;
    ASSERT_EQ(access_->ReadAddress(1, static_cast<int>(DataType::Int16), value), Status::Ok);
    EXPECT_EQ(value, -12.5) << "TEMP, not the input register AMBIENT at the same address";

    double frames[] = {22.5, 300, -1};
    int errorAddress = -1;
    EXPECT_EQ(access_->RunFrames({{1, static_cast<int>(DataType::Int16), true, 1},
                                  {0, static_cast<int>(DataType::UInt16), true, 1},
                                  {1, static_cast<int>(DataType::Int16), false, 1}},
                                 frames, errorAddress),
              Status::Ok);
    EXPECT_EQ(Raw("TEMP"), 225);
    EXPECT_EQ(Raw("FREQ"), 30000);
    EXPECT_EQ(frames[2], 22.5);

    // A bit row's word is no register of its own to an address.
    EXPECT_EQ(access_->ReadAddress(20, static_cast<int>(DataType::Bool), value),
              Status::InvalidAddress);
    EXPECT_EQ(access_->ReadAddress(20, static_cast<int>(DataType::UInt16), value),
              Status::InvalidAddress);
}

TEST_F(ScaledDevice, NamesReachEveryKind)
{
    EXPECT_EQ(Read("RUN"), 0);
    ASSERT_EQ(access_->WriteName("RUN", 1), Status::Ok);
    EXPECT_EQ(Read("RUN"), 1);
    EXPECT_EQ(Read("ALARM"), 0);
    EXPECT_EQ(Read("INPUT_FLAG"), 0);
    Reopen();
    EXPECT_EQ(Read("RUN"), 1) << "a coil is kept as a register is";
}

// Each bit row holds its own 0 or 1.
TEST_F(ScaledDevice, BitRowsKeepTheirOwnBits)
{
    ASSERT_EQ(access_->WriteName("FLAG5", 1), Status::Ok);
    EXPECT_EQ(Read("FLAG0"), 0);
    EXPECT_EQ(Read("FLAG5"), 1);
    ASSERT_EQ(access_->WriteName("FLAG0", 1), Status::Ok);
    ASSERT_EQ(access_->WriteName("FLAG5", 0), Status::Ok);
    Reopen();
    EXPECT_EQ(Read("FLAG0"), 1);
    EXPECT_EQ(Read("FLAG5"), 0);
}

struct RefusedWrite {
    const char* name;
    double value;
    Status status;
};

std::ostream& operator<<(std::ostream& os, const RefusedWrite& c)
{
    return os << c.name << '=' << c.value;
}

class RefusedWrites : public ScaledDevice, public testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWrites, ChangeNothing)
{
    const RefusedWrite& c = GetParam();
    const double before = Read(c.name);
    EXPECT_EQ(access_->WriteName(c.name, c.value), c.status);
    EXPECT_EQ(Read(c.name), before);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RefusedWrites,
    testing::Values(
        RefusedWrite{"RUN", 2, Status::InvalidArgument},
        RefusedWrite{"RUN", 0.5, Status::InvalidArgument},
        RefusedWrite{"RUN", -1, Status::InvalidArgument},
        RefusedWrite{"FLAG0", 2, Status::InvalidArgument},
        RefusedWrite{"FLAG0", std::numeric_limits<double>::quiet_NaN(), Status::InvalidArgument},
        RefusedWrite{"TEMP", std::numeric_limits<double>::quiet_NaN(), Status::InvalidArgument},
        RefusedWrite{"AMBIENT", 20, Status::RegisterReadOnly},
        RefusedWrite{"ALARM", 1, Status::RegisterReadOnly},
        RefusedWrite{"INPUT_FLAG", 1, Status::RegisterReadOnly}));

}  // namespace
