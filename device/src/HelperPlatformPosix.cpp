#include "device/Helpers.h"

#include <chrono>
#include <thread>

void SleepMs(int milliseconds)
{
    const int wait = milliseconds > 0 ? milliseconds : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

std::uint32_t TickMs()
{
    // The steady clock counts from boot on Linux; keeping the low 32 bits
    // wraps the same way the Windows tick count does.
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto count = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(count));
}
