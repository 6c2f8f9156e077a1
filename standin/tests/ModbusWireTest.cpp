// The wire layout of each data type and the network identifiers' text.
#include "registers/RegisterMap.h"
#include "registers/WireFormat.h"
#include "text/Endpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace {

struct WireCase {
    DataType type;
    int count;
    RawValues values;
    std::vector<std::uint16_t> words;
    ByteOrder order = ByteOrder::ABCD;
};

TEST(WireFormat, EachTypeBothWays)
{
    const WireCase cases[] = {
        {DataType::UInt16, 1, {0}, {0x0000}},
        {DataType::UInt16, 1, {65535}, {0xFFFF}},
        {DataType::UInt32, 1, {4294967295.0}, {0xFFFF, 0xFFFF}},
        {DataType::UInt32, 1, {65536}, {0x0001, 0x0000}},
        {DataType::Int32, 1, {-1}, {0xFFFF, 0xFFFF}},
        {DataType::Int32, 1, {-2147483648.0}, {0x8000, 0x0000}},
        {DataType::Int32, 1, {2147483647}, {0x7FFF, 0xFFFF}},
        {DataType::Float32, 1, {1.0}, {0x3F80, 0x0000}},
        {DataType::Float32, 1, {-0.15625}, {0xBE20, 0x0000}},
        {DataType::Byte, 8, {0, 0, 2, 0x43, 0x56, 3, 0xC8, 0x91}, {0x0000, 0x0243, 0x5603, 0xC891}},
        {DataType::Byte, 3, {1, 2, 3}, {0x0102, 0x0300}},
        // Low word first, as many devices keep 32-bit values.
        {DataType::UInt32, 1, {65536}, {0x0000, 0x0001}, ByteOrder::CDAB},
        {DataType::Int32, 1, {-2}, {0xFFFE, 0xFFFF}, ByteOrder::CDAB},
        {DataType::Float32, 1, {1.0}, {0x0000, 0x3F80}, ByteOrder::CDAB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        Register reg{"R", 100, c.type, Access::ReadWrite, 0, 0, 0, c.count};
        reg.byteOrder = c.order;
        ASSERT_EQ(reg.Words(), static_cast<int>(c.words.size()));
        EXPECT_EQ(ToWords(reg, c.values), c.words);
        EXPECT_EQ(FromWords(reg, c.words.data()), c.values);
    }
}

// Known words for known values, in every byte order a type takes: each
// value goes out as these words, and these words read back as the value.
struct OrderCase {
    const char* label;
    DataType type;
    ByteOrder order;
    double value;
    std::vector<std::uint16_t> words;
};

std::ostream& operator<<(std::ostream& os, const OrderCase& c)
{
    return os << c.label;
}

class WireOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(WireOrder, EachValueIsItsWordsBothWays)
{
    const OrderCase& c = GetParam();
    Register reg{"R", 100, c.type, Access::ReadWrite, 0, 0, 0, 1};
    reg.byteOrder = c.order;
    ASSERT_EQ(reg.Words(), static_cast<int>(c.words.size()));
    EXPECT_EQ(ToWords(reg, {c.value}), c.words);
    const RawValues read = FromWords(reg, c.words.data());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], c.value);
    EXPECT_EQ(std::signbit(read[0].Number()), std::signbit(c.value));
}

constexpr double kInt64Max = 0x1p63 - 1024;  // the largest double an INT64 holds
constexpr double kUInt64Max = 0x1p64 - 2048;
// 0x0102030405060000: a different byte in each place, and a double still.
constexpr double kBytes64 = 72623859790381056.0;

INSTANTIATE_TEST_SUITE_P(
    Types, WireOrder,
    testing::Values(
        OrderCase{"uint16_ab", DataType::UInt16, ByteOrder::ABCD, 0x1234, {0x1234}},
        OrderCase{"uint16_ba", DataType::UInt16, ByteOrder::BADC, 0x1234, {0x3412}},
        // CDAB and DCBA are AB and BA for one word.
        OrderCase{"uint16_cdab", DataType::UInt16, ByteOrder::CDAB, 0x1234, {0x1234}},
        OrderCase{"uint16_dcba", DataType::UInt16, ByteOrder::DCBA, 0x1234, {0x3412}},
        OrderCase{"int16_minus_125", DataType::Int16, ByteOrder::ABCD, -125, {0xFF83}},
        OrderCase{"int16_minus_125_ba", DataType::Int16, ByteOrder::BADC, -125, {0x83FF}},
        OrderCase{"int16_min", DataType::Int16, ByteOrder::ABCD, -32768, {0x8000}},
        OrderCase{"int16_max", DataType::Int16, ByteOrder::ABCD, 32767, {0x7FFF}},
        OrderCase{"float32_abcd", DataType::Float32, ByteOrder::ABCD, 1.0, {0x3F80, 0x0000}},
        OrderCase{"float32_cdab", DataType::Float32, ByteOrder::CDAB, 1.0, {0x0000, 0x3F80}},
        OrderCase{"float32_badc", DataType::Float32, ByteOrder::BADC, 1.0, {0x803F, 0x0000}},
        OrderCase{"float32_dcba", DataType::Float32, ByteOrder::DCBA, 1.0, {0x0000, 0x803F}},
        OrderCase{"float32_minus_zero", DataType::Float32, ByteOrder::ABCD, -0.0, {0x8000, 0}},
        OrderCase{"uint32_abcd", DataType::UInt32, ByteOrder::ABCD, 0x01020304, {0x0102, 0x0304}},
        OrderCase{"uint32_cdab", DataType::UInt32, ByteOrder::CDAB, 0x01020304, {0x0304, 0x0102}},
        OrderCase{"uint32_badc", DataType::UInt32, ByteOrder::BADC, 0x01020304, {0x0201, 0x0403}},
        OrderCase{"uint32_dcba", DataType::UInt32, ByteOrder::DCBA, 0x01020304, {0x0403, 0x0201}},
        OrderCase{
            "int32_min_dcba", DataType::Int32, ByteOrder::DCBA, -2147483648.0, {0x0000, 0x0080}},
        OrderCase{"int64_abcd",
                  DataType::Int64,
                  ByteOrder::ABCD,
                  kBytes64,
                  {0x0102, 0x0304, 0x0506, 0x0000}},
        OrderCase{"int64_cdab",
                  DataType::Int64,
                  ByteOrder::CDAB,
                  kBytes64,
                  {0x0000, 0x0506, 0x0304, 0x0102}},
        OrderCase{"int64_badc",
                  DataType::Int64,
                  ByteOrder::BADC,
                  kBytes64,
                  {0x0201, 0x0403, 0x0605, 0x0000}},
        OrderCase{"int64_dcba",
                  DataType::Int64,
                  ByteOrder::DCBA,
                  kBytes64,
                  {0x0000, 0x0605, 0x0403, 0x0201}},
        OrderCase{"int64_min",
                  DataType::Int64,
                  ByteOrder::ABCD,
                  -0x1p63,
                  {0x8000, 0x0000, 0x0000, 0x0000}},
        OrderCase{"int64_max",
                  DataType::Int64,
                  ByteOrder::ABCD,
                  kInt64Max,
                  {0x7FFF, 0xFFFF, 0xFFFF, 0xFC00}},
        OrderCase{"int64_minus_one",
                  DataType::Int64,
                  ByteOrder::CDAB,
                  -1,
                  {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        OrderCase{"int64_minus_two_cdab",
                  DataType::Int64,
                  ByteOrder::CDAB,
                  -2,
                  {0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF}},
        OrderCase{"uint64_max",
                  DataType::UInt64,
                  ByteOrder::ABCD,
                  kUInt64Max,
                  {0xFFFF, 0xFFFF, 0xFFFF, 0xF800}},
        OrderCase{"uint64_max_dcba",
                  DataType::UInt64,
                  ByteOrder::DCBA,
                  kUInt64Max,
                  {0x00F8, 0xFFFF, 0xFFFF, 0xFFFF}},
        OrderCase{"uint64_past_int64",
                  DataType::UInt64,
                  ByteOrder::ABCD,
                  0x1p63,
                  {0x8000, 0x0000, 0x0000, 0x0000}},
        OrderCase{"uint64_bytes_badc",
                  DataType::UInt64,
                  ByteOrder::BADC,
                  kBytes64,
                  {0x0201, 0x0403, 0x0605, 0x0000}},
        OrderCase{"float64_abcd",
                  DataType::Float64,
                  ByteOrder::ABCD,
                  1.0,
                  {0x3FF0, 0x0000, 0x0000, 0x0000}},
        OrderCase{"float64_cdab",
                  DataType::Float64,
                  ByteOrder::CDAB,
                  1.0,
                  {0x0000, 0x0000, 0x0000, 0x3FF0}},
        OrderCase{"float64_badc",
                  DataType::Float64,
                  ByteOrder::BADC,
                  1.0,
                  {0xF03F, 0x0000, 0x0000, 0x0000}},
        OrderCase{"float64_dcba",
                  DataType::Float64,
                  ByteOrder::DCBA,
                  1.0,
                  {0x0000, 0x0000, 0x0000, 0xF03F}},
        OrderCase{"float64_minus_2_5",
                  DataType::Float64,
                  ByteOrder::ABCD,
                  -2.5,
                  {0xC004, 0x0000, 0x0000, 0x0000}},
        OrderCase{"float64_tenth",
                  DataType::Float64,
                  ByteOrder::ABCD,
                  0.1,
                  {0x3FB9, 0x9999, 0x9999, 0x999A}},
        OrderCase{"float64_max",
                  DataType::Float64,
                  ByteOrder::ABCD,
                  std::numeric_limits<double>::max(),
                  {0x7FEF, 0xFFFF, 0xFFFF, 0xFFFF}},
        OrderCase{"float64_minus_zero",
                  DataType::Float64,
                  ByteOrder::ABCD,
                  -0.0,
                  {0x8000, 0x0000, 0x0000, 0x0000}},
        OrderCase{"bool_on", DataType::Bool, ByteOrder::ABCD, 1, {0x0001}},
        OrderCase{"bool_off", DataType::Bool, ByteOrder::ABCD, 0, {0x0000}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.label); });

struct EndpointCase {
    std::string text;
    bool valid;
    std::string host;
    int port;
    int unit;
};

TEST(Endpoint, HostOptionalPortAndUnit)
{
    const EndpointCase cases[] = {
        {"10.1.2.3", true, "10.1.2.3", 502, 1},
        {"127.0.0.1:1502", true, "127.0.0.1", 1502, 1},
        {"plc-7.example", true, "plc-7.example", 502, 1},
        {"localhost:65535", true, "localhost", 65535, 1},
        {"[::1]:5020", true, "::1", 5020, 1},
        {"[::1]", true, "::1", 502, 1},
        {"fe80::1", true, "fe80::1", 502, 1},
        {"localhost:0", false, "", 0, 0},
        {"localhost:65536", false, "", 0, 0},
        {"localhost:+5", false, "", 0, 0},
        {"localhost:", false, "", 0, 0},
        {":502", false, "", 0, 0},
        {"", false, "", 0, 0},
        {"a b", false, "", 0, 0},
        {"[::1]5020", false, "", 0, 0},
        {"[::1", false, "", 0, 0},
        {"[]:502", false, "", 0, 0},
        // A unit id after '/', 0 to 255: a device reached directly answers
        // 255 or 0, which over TCP are no broadcast and reserve nothing.
        {"192.0.2.40/7", true, "192.0.2.40", 502, 7},
        {"plc-7.example:1502/247", true, "plc-7.example", 1502, 247},
        {"[::1]:5020/1", true, "::1", 5020, 1},
        {"fe80::1/3", true, "fe80::1", 502, 3},
        {"localhost/0", true, "localhost", 502, 0},
        {"localhost/248", true, "localhost", 502, 248},
        {"localhost:1502/255", true, "localhost", 1502, 255},
        {"localhost/256", false, "", 0, 0},
        {"localhost/-1", false, "", 0, 0},
        {"localhost/", false, "", 0, 0},
        {"localhost/+2", false, "", 0, 0},
        {"localhost/02", true, "localhost", 502, 2},
        {"localhost/2/3", false, "", 0, 0},
        {"localhost/2:502", false, "", 0, 0},
        {"/2", false, "", 0, 0},
        // A numeric host is a dotted quad as written: no shorthand, octal or
        // hex forms, which would reach some other address.
        {"127.0.0.1:1502:1", false, "", 0, 0},
        {"127.0.0.1:1502:", false, "", 0, 0},
        {"12:34:56", false, "", 0, 0},
        {"1:502", false, "", 0, 0},
        {"127.1", false, "", 0, 0},
        {"010.0.0.1", false, "", 0, 0},
        {"0x7f.0.0.1", false, "", 0, 0},
        {"256.0.0.1:502", false, "", 0, 0},
        {"1.2.3.4.5", false, "", 0, 0},
        {"127.0.0.1.", false, "", 0, 0},
        // Brackets hold an IPv6 address, and a bare one must be one.
        {"[127.0.0.1]:502", false, "", 0, 0},
        {"[plc]:502", false, "", 0, 0},
        {"fe80::1::2", false, "", 0, 0},
        {"1:2:3:4:5:6:7:8:9", false, "", 0, 0},
        {"1:2:3:4:5:6:7", false, "", 0, 0},
        {"12345::1", false, "", 0, 0},
        {":1:2:3:4:5:6:7", false, "", 0, 0},
        {"::ffff:192.0.2.1:502", false, "", 0, 0},
        {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8", 502, 1},
        {"::", true, "::", 502, 1},
        {"1::", true, "1::", 502, 1},
        {"1:2:3:4:5:6:7::", true, "1:2:3:4:5:6:7::", 502, 1},
        {"[::ffff:192.0.2.1]:502", true, "::ffff:192.0.2.1", 502, 1},
        {"64:ff9b::192.0.2.1/4", true, "64:ff9b::192.0.2.1", 502, 4},
        // Host names: labels of 1 to 63 letters, digits, '_' and '-', not
        // starting or ending with '-'.
        {"plc..example", false, "", 0, 0},
        {".example", false, "", 0, 0},
        {"-plc.example", false, "", 0, 0},
        {"plc-.example", false, "", 0, 0},
        {"plc." + std::string(64, 'a'), false, "", 0, 0},
        {std::string(126, 'a') + "." + std::string(126, 'a') + ".a", false, "", 0, 0},
        {"plc-7.example.", true, "plc-7.example.", 502, 1},
        {"7plc_a.example:1502", true, "7plc_a.example", 1502, 1},
        {"plc." + std::string(63, 'a'), true, "plc." + std::string(63, 'a'), 502, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = ParseEndpoint(c.text);
        ASSERT_EQ(endpoint.has_value(), c.valid);
        if (endpoint) {
            EXPECT_EQ(endpoint->host, c.host);
            EXPECT_EQ(endpoint->port, c.port);
            EXPECT_EQ(endpoint->unit, c.unit);
        }
    }
}

}  // namespace
