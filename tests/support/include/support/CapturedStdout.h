// Captures everything written to the standard output file descriptor, printf
// and std::cout alike, into a temporary file for as long as it lives.
#pragma once

#include <cstdio>
#include <string>

namespace support {

class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Everything written since the capture started.
    std::string Text() const;

private:
    std::FILE* file_;
    int savedFd_;
};

}  // namespace support
