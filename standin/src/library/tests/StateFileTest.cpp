#include "store/StateFile.h"

#include "library/DeviceIdentity.h"
#include "library/DeviceTable.h"
#include "support/Osprey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvane_sim;

using support::Osprey;

RegisterValues StoredOnly(const RegisterValues& values)
{
    RegisterValues stored;
    for (const auto& reg : StandardRegisterMap().Registers()) {
        if (reg.Stored()) {
            const std::string name(reg.name);
            stored[name] = values.at(name);
        }
    }
    return stored;
}

const std::string kHead = "corvane-sim-state 1\ndevice 470010001\n";

std::string Checksummed(const std::string& body)
{
    return WithChecksum(body);
}

TEST(StateFile, ReadsBackEveryStoredValueExactly)
{
    RegisterValues values =
        ByName(StandardRegisterMap(), InitialValueArray(Osprey(), StandardRegisterMap()));
    values["SETPOINT"] = {static_cast<double>(0.1f)};
    values["DAC1"] = {4.75};
    values["SCRATCH0"] = {-static_cast<double>(std::numeric_limits<float>::max())};
    values["SCRATCH15"] = {static_cast<double>(1e-30f)};
    values["TEST_INT32"] = {-2147483648.0};
    values["TEST_UINT16"] = {65535};

    const std::string text = FormatState(Osprey().serialNumber, StandardRegisterMap(), values);
    const auto parsed = ParseState(text, Osprey().serialNumber, StandardRegisterMap());
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, StoredOnly(values));
}

TEST(StateFile, HoldsOnlyWhatWritesCanChange)
{
    RegisterValues values =
        ByName(StandardRegisterMap(), InitialValueArray(Osprey(), StandardRegisterMap()));
    values["SETPOINT"] = {2.5};
    const std::string text = FormatState(Osprey().serialNumber, StandardRegisterMap(), values);
    EXPECT_EQ(text.rfind("corvane-sim-state 1\ndevice 470010001\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nSETPOINT 2.5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SERIAL_NUMBER"), std::string::npos) << text;
    EXPECT_EQ(text.find("AIN0"), std::string::npos) << text;
    EXPECT_EQ(text.find("SIM_RESET"), std::string::npos) << text;
}

TEST(StateFile, AnyCutIsDetected)
{
    const std::string text = FormatState(
        Osprey().serialNumber, StandardRegisterMap(),
        ByName(StandardRegisterMap(), InitialValueArray(Osprey(), StandardRegisterMap())));
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_FALSE(
            ParseState(text.substr(0, length), Osprey().serialNumber, StandardRegisterMap()))
            << "cut at " << length;
    }
}

TEST(StateFile, RegistersMissingFromTheFileAreLeftOut)
{
    const auto parsed = ParseState(
        Checksummed("corvane-sim-state 1\ndevice 470010001\nSETPOINT 2.5\nGONE_REGISTER 1 2\n"),
        Osprey().serialNumber, StandardRegisterMap());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (RegisterValues{{"SETPOINT", {2.5}}}));
}

// Files are written in map order, but one edited by hand, or written under
// an older map, may hold its lines in any other.
TEST(StateFile, LinesInAnyOrderReadTheSame)
{
    RegisterValues values =
        ByName(StandardRegisterMap(), InitialValueArray(Osprey(), StandardRegisterMap()));
    values["SETPOINT"] = {2.5};
    values["SCRATCH3"] = {-7};
    values["TEST_INT32"] = {70000};
    const std::string text = FormatState(Osprey().serialNumber, StandardRegisterMap(), values);
    std::vector<std::string> lines;
    for (std::size_t start = kHead.size(); text.compare(start, 9, "checksum ") != 0;) {
        const auto end = text.find('\n', start) + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    ASSERT_GT(lines.size(), 3u);
    std::string reversed = kHead;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        reversed += *line;
    }
    const auto parsed =
        ParseState(Checksummed(reversed), Osprey().serialNumber, StandardRegisterMap());
    ASSERT_TRUE(parsed) << reversed;
    EXPECT_EQ(*parsed, StoredOnly(values));
}

struct BadText {
    const char* label;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const BadText& c)
{
    return os << c.label;
}

class RefusedState : public ::testing::TestWithParam<BadText> {};

TEST_P(RefusedState, IsNotTakenForState)
{
    EXPECT_FALSE(ParseState(GetParam().text, Osprey().serialNumber, StandardRegisterMap()));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedState,
    ::testing::Values(
        BadText{"empty", ""},
        BadText{"garbage",
                "\x7f"
                "ELF\x02\x01\x01 binary junk\n"},
        BadText{"only_a_newline", "\n"},
        BadText{"no_final_newline",
                [] {
                    std::string t = Checksummed(kHead + "SETPOINT 2.5\n");
                    t.pop_back();
                    return t;
                }()},
        BadText{"wrong_magic", Checksummed("corvane-sim-stat 1\ndevice 470010001\n")},
        BadText{"wrong_version", Checksummed("corvane-sim-state 2\ndevice 470010001\n")},
        BadText{"other_device", Checksummed("corvane-sim-state 1\ndevice 470040004\n")},
        BadText{"bad_checksum",
                "corvane-sim-state 1\ndevice 470010001\nchecksum 0123456789abcdef\n"},
        BadText{"changed_after_checksum",
                [] {
                    std::string t = Checksummed(kHead + "SETPOINT 2.5\n");
                    t[t.find("2.5")] = '3';
                    return t;
                }()},
        BadText{"text_after_checksum", Checksummed(kHead) + "SETPOINT 1\n"},
        BadText{"windows_line_ends", Checksummed("corvane-sim-state 1\r\ndevice 470010001\r\n")},
        BadText{"huge_number", Checksummed(kHead + "SETPOINT 1e999\n")},
        BadText{"huge_integer", Checksummed(kHead + "TEST_INT32 99999999999999999999\n")},
        BadText{"beyond_range", Checksummed(kHead + "DAC0 7\n")},
        BadText{"not_whole_for_integer", Checksummed(kHead + "TEST_UINT16 2.5\n")},
        BadText{"more_than_float32_precision", Checksummed(kHead + "SETPOINT 0.1\n")},
        BadText{"not_a_number", Checksummed(kHead + "SETPOINT nan\n")},
        BadText{"infinite", Checksummed(kHead + "SCRATCH0 inf\n")},
        BadText{"trailing_junk", Checksummed(kHead + "SETPOINT 2.5x\n")},
        BadText{"two_spaces", Checksummed(kHead + "SETPOINT  2.5\n")},
        BadText{"no_value", Checksummed(kHead + "SETPOINT\n")},
        BadText{"two_values", Checksummed(kHead + "SETPOINT 1 2\n")},
        BadText{"trailing_space", Checksummed(kHead + "SETPOINT 1 \n")},
        BadText{"twice", Checksummed(kHead + "SETPOINT 1\nSETPOINT 2\n")},
        BadText{"empty_line", Checksummed(kHead + "\n")},
        BadText{"leading_plus", Checksummed(kHead + "SETPOINT +1\n")}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

using namespace corvane_sim;

// -- How large a file of a map can be ---------------------------------------------

struct TypeRange {
    const char* label;
    DataType type;
    double min;
    double max;
    int count;
};

std::ostream& operator<<(std::ostream& os, const TypeRange& c)
{
    return os << c.label;
}

// A value of any magnitude and length: a float of random bits, or a whole
// number of random digits.
double AnyValue(DataType type, std::mt19937_64& random)
{
    if (type == DataType::Float64) {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return std::isfinite(value) ? value : 0.0;
    }
    if (type == DataType::Float32) {
        const auto bits = static_cast<std::uint32_t>(random());
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return std::isfinite(value) ? value : 0.0;
    }
    const int digits = static_cast<int>(random() % 11);
    const double magnitude =
        std::floor(static_cast<double>(random() % 1000000007) * std::pow(10.0, digits - 9));
    return random() % 2 == 0 ? magnitude : -magnitude;
}

class LargestStateFile : public ::testing::TestWithParam<TypeRange> {};

TEST_P(LargestStateFile, IsNoSmallerThanAnyFileOfTheMap)
{
    const TypeRange& c = GetParam();
    const RegisterMap map(
        {Register{"REGISTER", 0, c.type, Access::ReadWrite, c.min, c.max, 0, c.count}}, "tag");
    const std::size_t largest = LargestStateText(map);
    std::mt19937_64 random(20260815);
    std::size_t longest = 0;
    for (int i = 0; i < 20000; ++i) {
        const double wanted = i == 0 ? c.min : i == 1 ? c.max : AnyValue(c.type, random);
        const RawValue held = Coerce(c.type, c.min, c.max, wanted).value;
        const ValueArray values(map.ValueCount(), held);
        const std::string text = FormatState(std::numeric_limits<int>::min(), map, values);
        ASSERT_LE(text.size(), largest) << text;
        longest = std::max(longest, text.size());
    }
    EXPECT_GE(longest + 16, largest) << "no bound far above what a file takes";
}

constexpr double kFloat32Max = std::numeric_limits<float>::max();

INSTANTIATE_TEST_SUITE_P(
    Types, LargestStateFile,
    ::testing::Values(TypeRange{"float32", DataType::Float32, -kFloat32Max, kFloat32Max, 1},
                      TypeRange{"uint32", DataType::UInt32, 0, 4294967295.0, 1},
                      TypeRange{"int32", DataType::Int32, -2147483648.0, 2147483647.0, 1},
                      TypeRange{"uint16", DataType::UInt16, 0, 65535, 1},
                      TypeRange{"bytes", DataType::Byte, 0, 255, 250},
                      TypeRange{"int16", DataType::Int16, -32768, 32767, 1},
                      TypeRange{"int64", DataType::Int64, -0x1p63, 0x1p63 - 1024, 1},
                      TypeRange{"uint64", DataType::UInt64, 0, 0x1p64 - 2048, 1},
                      TypeRange{"float64", DataType::Float64, -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::max(), 1},
                      TypeRange{"bool", DataType::Bool, 0, 1, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Files written before integers lost their negative zero may hold one.
TEST(StateFile, AnIntegersNegativeZeroReadsAsZero)
{
    const std::string kHead = "corvane-sim-state 1\ndevice 470010001\n";
    const auto parsed = ParseState(WithChecksum(kHead + "TEST_UINT16 -0\nTEST_INT32 -0\n"),
                                   470010001, StandardRegisterMap());
    ASSERT_TRUE(parsed);
    for (const char* name : {"TEST_UINT16", "TEST_INT32"}) {
        ASSERT_EQ(parsed->at(name).size(), 1u) << name;
        EXPECT_EQ(parsed->at(name)[0], 0.0) << name;
        EXPECT_FALSE(std::signbit(parsed->at(name)[0].Number())) << name;
    }
}

}  // namespace

namespace {

using namespace corvane_sim;

// Each at an address of its own: rows of one address would view one
// register.
RowCells StoredRow(const char* name, DataType type, int address)
{
    RowCells row;
    row.name = name;
    row.address = address;
    row.type = type;
    row.access = Access::ReadWrite;
    return row;
}

// A map of the newer types, and of raw values of scaled registers.
RegisterMap NewTypesMap()
{
    RowCells temp = StoredRow("TEMP", DataType::Int16, 0);
    temp.scale = 0.1;
    temp.min = -40;
    temp.max = 125;
    RowCells power = StoredRow("POWER", DataType::Int32, 1);
    power.scaleRegister = "SF";
    RowCells coil = StoredRow("COIL", DataType::Bool, 0);
    coil.kind = RegisterKind::Coil;
    return RegisterMap({RegisterOfRow(StoredRow("I16", DataType::Int16, 3)),
                        RegisterOfRow(StoredRow("I64", DataType::Int64, 4)),
                        RegisterOfRow(StoredRow("U64", DataType::UInt64, 8)),
                        RegisterOfRow(StoredRow("F64", DataType::Float64, 12)),
                        RegisterOfRow(StoredRow("B", DataType::Bool, 17)), RegisterOfRow(coil),
                        RegisterOfRow(StoredRow("SF", DataType::Int16, 16)), RegisterOfRow(temp),
                        RegisterOfRow(power)},
                       "new");
}

struct HeldValues {
    const char* label;
    RegisterValues values;
};

std::ostream& operator<<(std::ostream& os, const HeldValues& c)
{
    return os << c.label;
}

class NewTypesState : public ::testing::TestWithParam<HeldValues> {};

// The shortest text that reads back to the same double, for 64-bit
// integers past 2^53 and FLOAT64 alike.
TEST_P(NewTypesState, ReadsBackExactly)
{
    const RegisterMap map = NewTypesMap();
    const std::string text = FormatState(470010001, map, GetParam().values);
    const auto parsed = ParseState(text, 470010001, map);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, GetParam().values) << text;
    for (const auto& [name, values] : GetParam().values) {
        EXPECT_EQ(std::signbit(parsed->at(name)[0].Number()), std::signbit(values[0].Number()))
            << name;
    }
}

constexpr double kDoubleMax = std::numeric_limits<double>::max();

INSTANTIATE_TEST_SUITE_P(
    Values, NewTypesState,
    ::testing::Values(
        HeldValues{"ends_low",
                   {{"I16", {-32768}},
                    {"I64", {-0x1p63}},
                    {"U64", {0}},
                    {"F64", {-kDoubleMax}},
                    {"B", {0}},
                    {"COIL", {0}},
                    {"SF", {-2}},
                    {"TEMP", {-400}},
                    {"POWER", {-2147483648.0}}}},
        HeldValues{"ends_high",
                   {{"I16", {32767}},
                    {"I64", {0x1p63 - 1024}},
                    {"U64", {0x1p64 - 2048}},
                    {"F64", {kDoubleMax}},
                    {"B", {1}},
                    {"COIL", {1}},
                    {"SF", {10}},
                    {"TEMP", {1250}},
                    {"POWER", {2147483647}}}},
        HeldValues{
            "between",
            {{"I64", {-0x1p60 + 256}}, {"U64", {0x1p63 + 4096}}, {"F64", {0.1}}, {"TEMP", {-125}}}},
        // Whole numbers no double holds, to the types' own limits.
        HeldValues{"whole_past_2_to_53",
                   {{"I64", {RawValue::Whole(std::numeric_limits<std::int64_t>::max())}},
                    {"U64", {RawValue::Whole(std::numeric_limits<std::uint64_t>::max())}}}},
        HeldValues{"whole_just_past_2_to_53",
                   {{"I64", {RawValue::Whole(-(std::int64_t{1} << 53) - 1)}},
                    {"U64", {RawValue::Whole((std::uint64_t{1} << 53) + 1)}}}},
        HeldValues{"float64_small", {{"F64", {std::numeric_limits<double>::denorm_min()}}}},
        HeldValues{"float64_minus_zero", {{"F64", {-0.0}}}},
        HeldValues{"float64_long", {{"F64", {-2.2250738585072014e-308}}}}),
    [](const auto& info) { return std::string(info.param.label); });

class NewTypesRefused : public ::testing::TestWithParam<BadText> {};

TEST_P(NewTypesRefused, AsValuesNoWriteGives)
{
    const std::string head = "corvane-sim-state 1\ndevice 470010001\n";
    EXPECT_FALSE(ParseState(WithChecksum(head + GetParam().text), 470010001, NewTypesMap()));
}

// A raw value beyond its register's raw range, or not of its type.
INSTANTIATE_TEST_SUITE_P(
    Texts, NewTypesRefused,
    ::testing::Values(BadText{"int16_beyond", "I16 32768\n"},
                      // 2^63 - 1 is 2^63 as a double, which no INT64 is.
                      BadText{"int64_beyond", "I64 9223372036854775808\n"},
                      BadText{"uint64_beyond", "U64 18446744073709551616\n"},
                      BadText{"uint64_negative", "U64 -1\n"},
                      BadText{"float64_huge", "F64 1e309\n"}, BadText{"bool_two", "B 2\n"},
                      BadText{"bool_half", "B 0.5\n"}, BadText{"coil_two", "COIL 2\n"},
                      // TEMP is 0.1 °C steps from -40 to 125: raw -400 to 1250.
                      BadText{"scaled_beyond_raw", "TEMP 1251\n"},
                      BadText{"scaled_below_raw", "TEMP -401\n"},
                      BadText{"scaled_value_not_raw", "TEMP 12.5\n"},
                      BadText{"scaled_by_register_beyond_type", "POWER 2147483648\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
