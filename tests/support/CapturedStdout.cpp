#include "support/CapturedStdout.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace support {
namespace {

// Whatever sits in the C and C++ buffers belongs to whoever owned the descriptor before.
void FlushBoth()
{
    std::cout.flush();
    std::fflush(stdout);
}

[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

CapturedStdout::CapturedStdout() : file_(std::tmpfile()), savedFd_(-1)
{
    if (file_ == nullptr) {
        Fail("tmpfile");
    }
    FlushBoth();
    savedFd_ = dup(STDOUT_FILENO);
    if (savedFd_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) {
        const int error = errno;
        if (savedFd_ >= 0) {
            close(savedFd_);
        }
        std::fclose(file_);
        errno = error;
        Fail("dup");
    }
}

CapturedStdout::~CapturedStdout()
{
    FlushBoth();
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    std::fclose(file_);
}

std::string CapturedStdout::Text() const
{
    FlushBoth();
    std::string text;
    char buffer[4096];
    // The descriptor shares its offset with standard output: read from the
    // start without moving it, so later output still lands at the end.
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fileno(file_), buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            Fail("pread");
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

}  // namespace support
