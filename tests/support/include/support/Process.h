// Runs a program as a child process and collects what it prints and its status.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace support {

struct ProcessResult {
    std::string out;   // standard output alone
    std::string err;   // standard error alone
    int status = -1;   // exit status, or 128 + signal number
    bool timedOut = false;
};

struct ProcessOptions {
    // Set in the child's environment on top of this process's (empty value: unset).
    std::map<std::string, std::string> environment;
    // Send standard error into the standard output pipe, so `out` holds both
    // in the order a terminal would show them.
    bool mergeErrIntoOut = false;
    std::string stdinText;
    std::chrono::milliseconds timeout{10000};
};

// argv[0] is looked up on PATH when it has no slash.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace support
