// Programs we did not write that some Modbus tests run beside ours (pymodbus,
// mbpoll). A machine without them skips those tests and says what to install;
// scripts/test.sh installs them all, so CI runs every one.
#pragma once

#include <string>
#include <vector>

namespace support {

// Empty when `python` runs and, given a module, imports it; otherwise why not.
std::string MissingPython(const std::string& python, const std::string& module = "");

// Empty when `path` is an executable program; otherwise why not, naming the
// Debian package that has it.
std::string MissingProgram(const std::string& path, const std::string& package);

// The values mbpoll printed, one per "[ADDRESS]: VALUE" line, in order.
std::vector<std::string> MbpollValues(const std::string& out);

}  // namespace support

// Skips the running test with `reason` unless it is empty. A macro, since
// GTEST_SKIP returns from the function it is written in.
#define CVM_SKIP_IF_MISSING(reason)                           \
    if (const std::string cvmWhy = (reason); !cvmWhy.empty()) \
    GTEST_SKIP() << cvmWhy
