// Values printed whole, never rounded, and each format one a program reads.
#include "ReadOutput.h"

#include "registers/Scaling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

namespace {

using namespace corvane_sim;

struct ValueCase {
    const char* label;
    DataType type;
    double scale;
    RawValue raw;
    const char* text;
    NumberKind kind;
};

std::ostream& operator<<(std::ostream& os, const ValueCase& c)
{
    return os << c.label;
}

class ExactValues : public testing::TestWithParam<ValueCase> {};

TEST_P(ExactValues, ReadBackAsTheValue)
{
    const ValueCase& c = GetParam();
    Register reg("R", 0, c.type, Access::Read, 0, 0, 0);
    reg.scale = c.scale;
    const ExactValue value = ExactValueOf(reg, ScalingBy(c.scale, 0), c.raw);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.kind, c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ExactValues,
    testing::Values(
        // Six significant figures would print 4.7002e+08.
        ValueCase{"SerialNumber", DataType::UInt32, 1, 470020002.0, "470020002",
                  NumberKind::Integer},
        ValueCase{"NegativeInt16", DataType::Int16, 1, -32768.0, "-32768", NumberKind::Integer},
        ValueCase{"UInt64PastDoubles", DataType::UInt64, 1,
                  RawValue::Whole(std::numeric_limits<std::uint64_t>::max()),
                  "18446744073709551615", NumberKind::Unsigned},
        ValueCase{"Int64PastDoubles", DataType::Int64, 1,
                  RawValue::Whole(std::int64_t{-9007199254740993}), "-9007199254740993",
                  NumberKind::Integer},
        ValueCase{"Float32AsItsOwnShortest", DataType::Float32, 1, static_cast<double>(0.1f), "0.1",
                  NumberKind::Float},
        ValueCase{"Float64Whole", DataType::Float64, 1, 1234567.125, "1234567.125",
                  NumberKind::Float},
        ValueCase{"ScaledIsADecimal", DataType::UInt16, 0.1, 2301.0, "230.1", NumberKind::Float},
        ValueCase{"ScaledWholeIsStillAFloat", DataType::Int32, 0.5, 4.0, "2", NumberKind::Float},
        ValueCase{"InfiniteFloat32", DataType::Float32, 1, std::numeric_limits<double>::infinity(),
                  "inf", NumberKind::Float}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.label); });

std::vector<NameReading> Readings()
{
    return {
        {"VOLTAGE", "V", {"230.1", NumberKind::Float}, ""},
        {"SERIAL", "", {"470020002", NumberKind::Integer}, ""},
        {"ENERGY, TOTAL", "k\"Wh\"", {"18446744073709551615", NumberKind::Unsigned}, ""},
        {"FREQUENCY", "Hz", {}, "CVM_NO_VALUE (202)"},
        {"PEAK", "W", {"inf", NumberKind::Float}, ""},
    };
}

TEST(PrintReadings, CsvHasEveryNameAndQuotesWhatNeedsIt)
{
    std::ostringstream out;
    EXPECT_TRUE(PrintReadings(out, ReadFormat::Csv, Readings(), "m", "id").empty());
    EXPECT_EQ(out.str(),
              "name,value,unit\n"
              "VOLTAGE,230.1,V\n"
              "SERIAL,470020002,\n"
              "\"ENERGY, TOTAL\",18446744073709551615,\"k\"\"Wh\"\"\"\n"
              "FREQUENCY,,Hz\n"
              "PEAK,inf,W\n");
}

TEST(PrintReadings, JsonGivesNullForNoValueAndAStringForInfinity)
{
    std::ostringstream out;
    EXPECT_TRUE(PrintReadings(out, ReadFormat::Json, Readings(), "m", "id").empty());
    EXPECT_EQ(out.str(),
              "[\n"
              "  {\"name\": \"VOLTAGE\", \"value\": 230.1, \"unit\": \"V\"},\n"
              "  {\"name\": \"SERIAL\", \"value\": 470020002, \"unit\": \"\"},\n"
              "  {\"name\": \"ENERGY, TOTAL\", \"value\": 18446744073709551615, "
              "\"unit\": \"k\\\"Wh\\\"\"},\n"
              "  {\"name\": \"FREQUENCY\", \"value\": null, \"unit\": \"Hz\", "
              "\"error\": \"CVM_NO_VALUE (202)\"},\n"
              "  {\"name\": \"PEAK\", \"value\": \"inf\", \"unit\": \"W\"}\n"
              "]\n");
    std::ostringstream none;
    PrintReadings(none, ReadFormat::Json, {}, "m", "id");
    EXPECT_EQ(none.str(), "[]\n");
}

TEST(PrintReadings, LineProtocolTypesEachFieldAndSaysWhatItCannotCarry)
{
    std::ostringstream out;
    const auto leftOut =
        PrintReadings(out, ReadFormat::Influx, Readings(), "energy meter", "192.0.2.7:502/1");
    EXPECT_EQ(out.str(),
              "energy\\ meter,identifier=192.0.2.7:502/1 "
              "VOLTAGE=230.1,SERIAL=470020002i,ENERGY\\,\\ TOTAL=18446744073709551615u\n");
    EXPECT_EQ(leftOut, std::vector<std::string>{"PEAK: inf, which line protocol cannot carry"});

    std::ostringstream nothing;
    PrintReadings(nothing, ReadFormat::Influx, {{"FREQUENCY", "Hz", {}, "CVM_NO_VALUE (202)"}}, "m",
                  "id");
    EXPECT_EQ(nothing.str(), "");
}

}  // namespace
