#include "platform/System.h"

#include <unistd.h>

namespace corvane_sim {

long CurrentProcessId()
{
    return static_cast<long>(::getpid());
}

std::tm UtcTime(std::time_t when)
{
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    return utc;
}

}  // namespace corvane_sim
