// RTU framing without a port: the CRC, and how long a request's frame is.
#include "modbus/protocol/Rtu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace corvane_sim;
using Bytes = std::vector<std::uint8_t>;

TEST(RtuCrc, EndsAFrameLowByteFirst)
{
    // Read 10 holding registers from 0 of unit 1, as data sheets show it.
    Bytes frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    EndRtuAdu(frame);
    EXPECT_EQ(frame, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    EXPECT_TRUE(HasGoodCrc(frame.data(), frame.size()));
}

TEST(RtuCrc, ABitChangedAnywhereIsSeen)
{
    Bytes frame{0x07, 0x06, 0x04, 0x4C, 0x12, 0x34};
    EndRtuAdu(frame);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        Bytes damaged = frame;
        damaged[i] ^= 0x10;
        EXPECT_FALSE(HasGoodCrc(damaged.data(), damaged.size())) << "byte " << i;
    }
    EXPECT_FALSE(HasGoodCrc(frame.data(), 2)) << "too short to hold a CRC and a unit";
}

TEST(RtuSilence, IsThreeAndAHalfCharactersUpTo19200Baud)
{
    using std::chrono::microseconds;
    EXPECT_EQ(RtuSilence(1200, 10), microseconds(29167)) << "8N1: 29.17 ms, rounded up";
    EXPECT_EQ(RtuSilence(1200, 11), microseconds(32084)) << "8E1";
    EXPECT_EQ(RtuSilence(9600, 11), microseconds(4011));
    EXPECT_EQ(RtuSilence(19200, 11), microseconds(2006));
    for (int fast : {38400, 115200, 921600}) {
        EXPECT_EQ(RtuSilence(fast, 11), microseconds(1750)) << fast;
    }
}

struct LengthCase {
    Bytes start;
    std::optional<std::size_t> bytes;
};

class RtuRequestLength : public testing::TestWithParam<LengthCase> {};

TEST_P(RtuRequestLength, FollowsTheFunction)
{
    const auto& c = GetParam();
    EXPECT_EQ(RtuRequestBytes(c.start.data(), c.start.size()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, RtuRequestLength,
    testing::Values(LengthCase{{0x01}, std::nullopt}, LengthCase{{0x01, 0x01}, 8},
                    LengthCase{{0x01, 0x02}, 8}, LengthCase{{0x01, 0x03}, 8},
                    LengthCase{{0x01, 0x04}, 8}, LengthCase{{0x01, 0x05}, 8},
                    LengthCase{{0x01, 0x06}, 8},
                    LengthCase{{0x01, 0x10, 0x00, 0x00, 0x00, 0x02}, std::nullopt},
                    LengthCase{{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04}, 13},
                    LengthCase{{0x01, 0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02}, 11},
                    LengthCase{{0x01, 0x16}, 10}, LengthCase{{0x01, 0x2B, 0x0E}, std::nullopt}));

}  // namespace
