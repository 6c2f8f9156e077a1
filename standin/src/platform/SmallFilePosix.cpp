#include "platform/SmallFile.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane_sim {

namespace {

std::string ErrnoText(int error)
{
    return std::generic_category().message(error);
}

std::string TooLarge(std::size_t maxBytes)
{
    return "larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace

SmallFileText ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    // Non-blocking, so that a FIFO named by mistake does not hang the open;
    // fstat then tells what was opened.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        const int error = errno;
        return SmallFileText::Refused(error == ENOENT ? "no such file"
                                                      : "cannot be opened: " + ErrnoText(error));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) {
        return SmallFileText::Refused("cannot be read: " + ErrnoText(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return SmallFileText::Refused("a directory, not a file");
    }
    if (!S_ISREG(info.st_mode)) {
        return SmallFileText::Refused("not a regular file");
    }
    if (static_cast<std::size_t>(info.st_size) > maxBytes) {
        return SmallFileText::Refused(TooLarge(maxBytes));
    }
    // Read past the size seen, in case the file grew since.
    std::string text(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.Get(), &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return SmallFileText::Refused("cannot be read: " + ErrnoText(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) {
        return SmallFileText::Refused(TooLarge(maxBytes));
    }
    text.resize(got);
    return SmallFileText::Read(std::move(text));
}

}  // namespace corvane_sim
