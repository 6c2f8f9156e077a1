#include "platform/FileLock.h"

#include "FolderCommon.h"
#include "PosixFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string FileLock::Read(std::size_t maxBytes) const
{
    std::string content(maxBytes, '\0');
    const ssize_t n = ::pread(FdOf(file_), content.data(), maxBytes, 0);
    content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return content;
}

bool FileLock::Write(std::string_view content)
{
    const auto size = static_cast<ssize_t>(content.size());
    return ::pwrite(FdOf(file_), content.data(), content.size(), 0) == size &&
           ::ftruncate(FdOf(file_), size) == 0;
}

void FileLock::Release() noexcept
{
    // Closing the last descriptor of the open file drops the lock.
    file_.Close();
}

}  // namespace corvane_sim
