// "No value" marks: what a map's no_value cell means for each type, the
// marks SunSpec rows get by their type, and reads and writes of a device
// whose registers hold them.
#include "registers/NoValue.h"
#include "registers/RegisterAccess.h"
#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"
#include "registers/WireFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane_sim;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Register Row(DataType type, std::string_view noValue, int model = Register::kNoModel)
{
    RowCells row;
    row.name = "P";
    row.type = type;
    row.noValue = noValue;
    row.sunspecModel = model;
    return RegisterOfRow(row);
}

struct MarkCase {
    const char* label;
    DataType type;
    const char* cell;
    int model;  // Register::kNoModel, or a SunSpec model
    RawValue raw;
    bool noValue;
};

void PrintTo(const MarkCase& c, std::ostream* os)
{
    *os << c.label;
}

class NoValueMarks_ : public testing::TestWithParam<MarkCase> {};

TEST_P(NoValueMarks_, SayWhichRawValuesMeanNone)
{
    const MarkCase& c = GetParam();
    EXPECT_EQ(IsNoValue(Row(c.type, c.cell, c.model), c.raw), c.noValue);
}

constexpr int kPlain = Register::kNoModel;
constexpr int kModel = 103;

INSTANTIATE_TEST_SUITE_P(
    Types, NoValueMarks_,
    testing::Values(
        // A hex mark is the type's bits: 0x8000 is INT16's -32768.
        MarkCase{"Int16HexMark", DataType::Int16, "0x8000", kPlain, -32768.0, true},
        MarkCase{"Int16Neighbour", DataType::Int16, "0x8000", kPlain, -32767.0, false},
        MarkCase{"Int16DecimalMark", DataType::Int16, "-32768", kPlain, -32768.0, true},
        MarkCase{"UInt16OneOfTwo", DataType::UInt16, "0xFFFF 0", kPlain, 0.0, true},
        MarkCase{"UInt16OtherOfTwo", DataType::UInt16, "0xFFFF 0", kPlain, 65535.0, true},
        MarkCase{"UInt16Between", DataType::UInt16, "0xFFFF 0", kPlain, 1.0, false},
        MarkCase{"Int32", DataType::Int32, "0x80000000", kPlain, -2147483648.0, true},
        MarkCase{"UInt32", DataType::UInt32, "0xFFFFFFFF", kPlain, 4294967295.0, true},
        MarkCase{"Int64", DataType::Int64, "0x8000000000000000", kPlain,
                 RawValue::Whole(std::numeric_limits<std::int64_t>::min()), true},
        MarkCase{"UInt64PastADouble", DataType::UInt64, "18446744073709551615", kPlain,
                 RawValue::Whole(std::numeric_limits<std::uint64_t>::max()), true},
        MarkCase{"UInt64OneBelow", DataType::UInt64, "0xFFFFFFFFFFFFFFFF", kPlain,
                 RawValue::Whole(std::numeric_limits<std::uint64_t>::max() - 1), false},
        MarkCase{"Float32NaN", DataType::Float32, "NaN", kPlain, kNaN, true},
        MarkCase{"Float32Number", DataType::Float32, "-999.9", kPlain, static_cast<double>(-999.9f),
                 true},
        MarkCase{"Float32HexBits", DataType::Float32, "0x7F800000", kPlain,
                 std::numeric_limits<double>::infinity(), true},
        MarkCase{"Float32NaNUnmarked", DataType::Float32, "-999.9", kPlain, kNaN, false},
        MarkCase{"Float64NaN", DataType::Float64, "nan", kPlain, kNaN, true},
        // A plain row without a cell has none.
        MarkCase{"PlainUInt16", DataType::UInt16, "", kPlain, 65535.0, false},
        // SunSpec rows have SunSpec's by their type.
        MarkCase{"SunSpecInt16", DataType::Int16, "", kModel, -32768.0, true},
        MarkCase{"SunSpecUInt16", DataType::UInt16, "", kModel, 65535.0, true},
        MarkCase{"SunSpecInt32", DataType::Int32, "", kModel, -2147483648.0, true},
        MarkCase{"SunSpecUInt32", DataType::UInt32, "", kModel, 4294967295.0, true},
        MarkCase{"SunSpecInt64", DataType::Int64, "", kModel,
                 RawValue::Whole(std::numeric_limits<std::int64_t>::min()), true},
        MarkCase{"SunSpecUInt64", DataType::UInt64, "", kModel,
                 RawValue::Whole(std::numeric_limits<std::uint64_t>::max()), true},
        MarkCase{"SunSpecFloat32", DataType::Float32, "", kModel, kNaN, true},
        MarkCase{"SunSpecValue", DataType::UInt16, "", kModel, 65534.0, false},
        // A counter (acc32) says 0 itself, which replaces the type's mark.
        MarkCase{"SunSpecCounterZero", DataType::UInt32, "0", kModel, 0.0, true},
        MarkCase{"SunSpecCounterAllOnes", DataType::UInt32, "0", kModel, 4294967295.0, false},
        MarkCase{"SunSpecNone", DataType::UInt16, "none", kModel, 65535.0, false}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.label); });

struct BadMarks {
    DataType type;
    const char* cell;
    const char* reason;
};

TEST(NoValueMarksRefused, SayWhy)
{
    for (const BadMarks& c : {
             BadMarks{DataType::UInt16, "0x10000",
                      "no_value '0x10000' has more than the 16 bits "
                      "of UINT16"},
             BadMarks{DataType::UInt16, "-1", "no_value '-1' is no UINT16 value"},
             BadMarks{DataType::Int16, "1.5", "no_value '1.5' is no INT16 value"},
             BadMarks{DataType::Int16, "NaN", "no_value 'NaN' applies to FLOAT32 and FLOAT64 only"},
             BadMarks{
                 DataType::UInt32, "0xFFFFFFFF,0",
                 "no_value '0xFFFFFFFF,0' is not a number, a hex number after 0x, NaN or none"},
             BadMarks{DataType::Byte, "0", "no_value applies to numeric types only, not BYTE"},
         }) {
        SCOPED_TRACE(c.cell);
        const auto parsed = ParseNoValueMarks(c.type, c.cell);
        const auto* why = std::get_if<std::string>(&parsed);
        ASSERT_NE(why, nullptr) << "accepted";
        EXPECT_EQ(*why, c.reason);
    }
}

// A device whose points hold their marks: a meter's power and its scale
// factor, a temperature, a setting, a level; each keeps what its store is
// given.
class DeviceWithMarks : public testing::Test {
protected:
    DeviceWithMarks()
        : map_(Registers()), store_(map_, ValueArray(map_.ValueCount())), access_(map_, store_)
    {
    }

    static std::vector<Register> Registers()
    {
        std::vector<Register> registers;
        registers.reserve(8);  // add's pointers stay good
        const auto add = [&](const char* name, int address, DataType type, const char* noValue,
                             Access access = Access::ReadWrite) {
            RowCells row;
            row.name = name;
            row.address = address;
            row.type = type;
            row.access = access;
            row.noValue = noValue;
            registers.push_back(RegisterOfRow(row));
            return &registers.back();
        };
        add("W_SF", 0, DataType::Int16, "0x8000");
        add("W", 1, DataType::Int16, "0x8000")->SetScaleRegister("W_SF");
        add("TEMP", 2, DataType::Int32, "0x80000000");
        add("LIMIT", 4, DataType::UInt16, "0xFFFF");
        add("LEVEL", 5, DataType::Float32, "NaN");
        return registers;
    }

    void Hold(const char* name, RawValue raw) { store_.Save(*map_.FindByName(name), {raw}); }
    RawValue Held(const char* name) { return store_.Load(*map_.FindByName(name)).at(0); }

    RegisterMap map_;
    MemoryRegisterStore store_;
    RegisterAccess access_;
};

TEST_F(DeviceWithMarks, AMarkReadsAsNoValue)
{
    Hold("TEMP", -2147483648.0);
    double value = 7;
    EXPECT_EQ(access_.ReadName("TEMP", value), Status::NoValue);
    EXPECT_TRUE(std::isnan(value));
    Hold("TEMP", -2147483647.0);
    EXPECT_EQ(access_.ReadName("TEMP", value), Status::Ok);
    EXPECT_EQ(value, -2147483647.0);
}

TEST_F(DeviceWithMarks, AScaledValueIsNoneWhileItOrItsFactorHoldsItsMark)
{
    double value = 7;
    Hold("W_SF", -1.0);
    Hold("W", 1234.0);
    EXPECT_EQ(access_.ReadName("W", value), Status::Ok);
    EXPECT_EQ(value, 123.4);
    Hold("W_SF", -32768.0);
    EXPECT_EQ(access_.ReadName("W", value), Status::NoValue);
    EXPECT_TRUE(std::isnan(value));
    // The factor's own read says so too, rather than give -32768.
    EXPECT_EQ(access_.ReadName("W_SF", value), Status::NoValue);
    Hold("W_SF", 0.0);
    Hold("W", -32768.0);
    EXPECT_EQ(access_.ReadName("W", value), Status::NoValue);
}

TEST_F(DeviceWithMarks, AWriteOfAMarkIsRefusedAndKeepsWhatWasThere)
{
    ASSERT_EQ(access_.WriteName("LIMIT", 100), Status::Ok);
    EXPECT_EQ(access_.WriteName("LIMIT", 65535), Status::NoValueMarker);
    // Clipped onto the mark, it would be the mark all the same.
    EXPECT_EQ(access_.WriteName("LIMIT", 70000), Status::NoValueMarker);
    EXPECT_EQ(Held("LIMIT"), RawValue(100.0));
    EXPECT_EQ(access_.WriteName("LIMIT", 65534), Status::Ok);
}

TEST_F(DeviceWithMarks, ReadsByAddressGiveNaNAmongTheOthers)
{
    Hold("LEVEL", kNaN);
    Hold("LIMIT", 12.0);
    std::vector<double> values(2, 7);
    int errorAddress = -1;
    const std::vector<AddressFrame> frames{{4, static_cast<int>(DataType::UInt16), false, 1},
                                           {5, static_cast<int>(DataType::Float32), false, 1}};
    EXPECT_EQ(access_.RunFrames(frames, values.data(), errorAddress), Status::NoValue);
    EXPECT_EQ(values[0], 12.0);
    EXPECT_TRUE(std::isnan(values[1]));
    EXPECT_EQ(errorAddress, -1);
}

}  // namespace
