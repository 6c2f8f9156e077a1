#pragma once

#include <ctime>

namespace corvane_sim {

// This process's id.
long CurrentProcessId();

// `when` as the calendar time in UTC.
std::tm UtcTime(std::time_t when);

}  // namespace corvane_sim
