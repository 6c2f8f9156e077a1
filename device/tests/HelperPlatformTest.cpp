// The millisecond sleep and tick.
#include "device/Helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace {

// Generous: only a sleep that never ends or a clock in the wrong unit goes past it.
constexpr std::uint32_t kLoadedMachineLimitMs = 10000;

std::uint32_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace

TEST(HelperPlatformTest, TickAdvancesAtLeastAsLongAsTheSleep)
{
    const std::uint32_t before = TickMs();
    SleepMs(20);
    const std::uint32_t elapsed = TickMs() - before;  // unsigned: right across a wrap
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, kLoadedMachineLimitMs);
}

TEST(HelperPlatformTest, TickNeverGoesBack)
{
    std::uint32_t last = TickMs();
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < stop) {
        const std::uint32_t now = TickMs();
        // Going back would show as a huge unsigned step.
        ASSERT_LT(now - last, kLoadedMachineLimitMs);
        last = now;
    }
}

TEST(HelperPlatformTest, TickCountsMillisecondsOfTheMonotonicClock)
{
    const std::uint32_t expected = MonotonicMs();
    const std::uint32_t tick = TickMs();
    EXPECT_LT(tick - expected, kLoadedMachineLimitMs);
}

TEST(HelperPlatformTest, NegativeSleepReturnsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    SleepMs(-5);
    SleepMs(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
