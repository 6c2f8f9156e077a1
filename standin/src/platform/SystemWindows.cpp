#include "platform/System.h"

#include <process.h>

namespace corvane_sim {

long CurrentProcessId()
{
    return static_cast<long>(_getpid());
}

std::tm UtcTime(std::time_t when)
{
    std::tm utc{};
    gmtime_s(&utc, &when);
    return utc;
}

}  // namespace corvane_sim
