#include "platform/FileLock.h"

#include "FolderCommon.h"
#include "PosixFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <cerrno>

namespace corvane_sim {

std::optional<FileLock> FileLock::Acquire(const OpenFolder& folder, const std::string& name,
                                          std::chrono::milliseconds patience)
{
    NativeHandle file(::openat(FdOf(folder.folder_), name.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                               0600));
    struct stat st {};
    if (!file.Valid() || ::fstat(FdOf(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        if (::flock(FdOf(file), LOCK_EX | LOCK_NB) == 0) {
            return FileLock(std::move(file));
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        BackOff(delay);
    }
}

void FileLock::Release() noexcept
{
    // Closing the last descriptor of the open file drops the lock.
    file_.Close();
}

}  // namespace corvane_sim
