// The wire layout of each data type and the network identifiers' text.
#include "registers/RegisterMap.h"
#include "registers/WireFormat.h"
#include "text/Endpoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace {

struct WireCase {
    DataType type;
    int count;
    std::vector<double> values;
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
        Register reg{"R", 100, c.type, Access::ReadWrite, 0, 0, 0, "", c.count};
        reg.byteOrder = c.order;
        ASSERT_EQ(reg.Words(), static_cast<int>(c.words.size()));
        EXPECT_EQ(ToWords(reg, c.values), c.words);
        EXPECT_EQ(FromWords(reg, c.words.data()), c.values);
    }
}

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
        // A unit id after '/', 1 to 247: 0 is broadcast, 248 to 255 reserved.
        {"192.0.2.40/7", true, "192.0.2.40", 502, 7},
        {"plc-7.example:1502/247", true, "plc-7.example", 1502, 247},
        {"[::1]:5020/1", true, "::1", 5020, 1},
        {"fe80::1/3", true, "fe80::1", 502, 3},
        {"localhost/0", false, "", 0, 0},
        {"localhost/248", false, "", 0, 0},
        {"localhost/255", false, "", 0, 0},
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
