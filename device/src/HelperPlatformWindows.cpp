/*
 * Supplies millisecond sleep and tick count on Windows, treating negative waits as zero.
 */
#include "device/Helpers.h"

#include <windows.h>

void SleepMs(int milliseconds)
{
    Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
}

std::uint32_t TickMs()
{
    return static_cast<std::uint32_t>(GetTickCount());
}
