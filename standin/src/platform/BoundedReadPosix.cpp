#include "BoundedRead.h"

#include "PosixFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <system_error>

namespace corvane_sim {

namespace {

BoundedRead Failed(BoundedRead::Status status, int error = 0)
{
    BoundedRead read;
    read.status = status;
    if (error != 0) {
        read.reason = std::generic_category().message(error);
    }
    return read;
}

}  // namespace

BoundedRead OpenBounded(const NativeHandle& folder, const char* path, Links links,
                        std::size_t maxBytes)
{
    // Non-blocking, so that a FIFO at the name cannot hang the open; fstat
    // then tells what was opened.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (links == Links::NotFollowed ? O_NOFOLLOW : 0);
    NativeHandle file(::openat(folder.Valid() ? FdOf(folder) : AT_FDCWD, path, flags));
    if (!file.Valid()) {
        const int error = errno;
        return error == ENOENT           ? Failed(BoundedRead::Status::Missing)
               : OutOfDescriptors(error) ? Failed(BoundedRead::Status::TooManyOpenFiles, error)
                                         : Failed(BoundedRead::Status::CannotOpen, error);
    }
    struct stat st {};
    if (::fstat(FdOf(file), &st) != 0) {
        return Failed(BoundedRead::Status::CannotRead, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return Failed(BoundedRead::Status::Directory);
    }
    if (!S_ISREG(st.st_mode)) {
        return Failed(BoundedRead::Status::NotRegular);
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        return Failed(BoundedRead::Status::TooLarge);
    }
    BoundedRead read;
    read.status = BoundedRead::Status::Ok;
    read.file = std::move(file);
    read.stamp = StampFields(st);
    read.size = static_cast<std::size_t>(st.st_size);
    return read;
}

long long ReadSome(const NativeHandle& file, char* buffer, std::size_t room, std::string& reason)
{
    ssize_t n = 0;
    do {
        n = ::read(FdOf(file), buffer, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        reason = std::generic_category().message(errno);
    }
    return n;
}

}  // namespace corvane_sim
