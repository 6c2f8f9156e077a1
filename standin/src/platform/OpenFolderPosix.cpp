// The state folder's files on POSIX: every one reached through the folder's
// descriptor, none through a symbolic link.
#include "platform/OpenFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

namespace corvane_sim {

namespace fs = std::filesystem;
using folder_files::BackOff;
using folder_files::kNameAttempts;
using folder_files::TemporaryName;
using folder_files::WithoutTrailing;

namespace {

bool WriteAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool IsFolder(const fs::path& folder)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLink(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool OutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

// Only "nothing there" means no values yet: a folder that may be there but
// cannot be opened must not read as one that holds none.
OpenFolder::Status FolderOpenFailure(int error, const fs::path& folder)
{
    switch (error) {
    case ENOENT: return OpenFolder::Status::Missing;
    // A final link fails O_NOFOLLOW with ELOOP, or with O_DIRECTORY ENOTDIR.
    case ELOOP: return OpenFolder::Status::Unsafe;
    // A file at its name or in its path: no folder can be there.
    case ENOTDIR: return IsLink(folder) ? OpenFolder::Status::Unsafe : OpenFolder::Status::Missing;
    default:
        return OutOfDescriptors(error) ? OpenFolder::Status::TooManyOpenFiles
                                       : OpenFolder::Status::Unreadable;
    }
}

}  // namespace

bool MakePrivateFolder(const fs::path& folder)
{
    if (IsFolder(folder)) {
        return true;  // the usual case: no walk over its parents
    }
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // Exactly owner-only, whatever the umask took away.
            ::chmod(partial.c_str(), 0700);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return IsFolder(folder);
}

OpenFolder::OpenFolder(const fs::path& folder, bool create) : path_(WithoutTrailing(folder))
{
    if (create) {
        // One that cannot be made shows below: missing, or why it cannot be opened.
        MakePrivateFolder(path_);
    }
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        status_ = FolderOpenFailure(errno, path_);
        return;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        status_ = Status::Unreadable;
        return;
    }
    // The user's own, and only the owner may add, remove or rename entries
    // (with the sticky bit too, others could still plant links).
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        status_ = Status::Unsafe;
        return;
    }
    fd_ = std::move(fd);
    status_ = Status::Ok;
}

namespace {

long long Nanoseconds(const struct timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool Same(const struct stat& st, const FileStamp& stamp)
{
    return static_cast<unsigned long long>(st.st_dev) == stamp.device &&
           static_cast<unsigned long long>(st.st_ino) == stamp.inode &&
           static_cast<long long>(st.st_size) == stamp.size &&
           Nanoseconds(st.st_mtim) == stamp.modifiedNs &&
           Nanoseconds(st.st_ctim) == stamp.changedNs;
}

// File times tick coarsely (a few milliseconds): a file changed in place
// within a tick of being read could keep its times. Only a file left alone
// for longer than that gets a stamp.
constexpr long long kSettledNs = 100LL * 1000 * 1000;

std::optional<FileStamp> StampOf(const struct stat& st, UniqueFd file)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long changed = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
    if (changed > Nanoseconds(now) - kSettledNs) {
        return std::nullopt;
    }
    return FileStamp{static_cast<unsigned long long>(st.st_dev),
                     static_cast<unsigned long long>(st.st_ino),
                     static_cast<long long>(st.st_size),
                     Nanoseconds(st.st_mtim),
                     Nanoseconds(st.st_ctim),
                     std::make_shared<const UniqueFd>(std::move(file))};
}

}  // namespace

bool OpenFolder::StillHolds(const std::string& name, const FileStamp& stamp) const
{
    struct stat st {};
    return ::fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && Same(st, stamp);
}

FileRead OpenFolder::Read(const std::string& name, std::size_t maxBytes) const
{
    // Non-blocking, so that a FIFO at the name cannot hang the open.
    UniqueFd fd(::openat(fd_.Get(), name.c_str(),
                         O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd.Get() < 0) {
        const int error = errno;
        return {error == ENOENT           ? FileRead::Status::Missing
                : OutOfDescriptors(error) ? FileRead::Status::TooManyOpenFiles
                                          : FileRead::Status::Unreadable,
                {}};
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {FileRead::Status::Unreadable, {}};
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        return {FileRead::Status::TooLarge, {}};
    }
    std::string content;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {FileRead::Status::Unreadable, {}};
        }
        if (n == 0) {
            return {FileRead::Status::Ok, std::move(content), StampOf(st, std::move(fd))};
        }
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > maxBytes) {
            return {FileRead::Status::TooLarge, {}};
        }
    }
}

bool OpenFolder::Replace(const std::string& name, std::string_view content) const
{
    // O_EXCL makes a file of our own or fails: nothing at the name, a link
    // least of all, is opened.
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < kNameAttempts && fd.Get() < 0; ++attempt) {
        temp = TemporaryName(name);
        fd = UniqueFd(::openat(fd_.Get(), temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Get() < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd.Get() < 0) {
        return false;
    }
    // Exactly owner-only, whatever the umask; a write that fails half way
    // (a full disk) shows here or, delayed, at fsync or close.
    const bool written =
        ::fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), content) && ::fsync(fd.Get()) == 0;
    if (!fd.Close() || !written ||
        ::renameat(fd_.Get(), temp.c_str(), fd_.Get(), name.c_str()) != 0) {
        ::unlinkat(fd_.Get(), temp.c_str(), 0);
        return false;
    }
    // Makes the rename survive a power cut, where the file system can.
    ::fsync(fd_.Get());
    return true;
}

OpenFolder::Move OpenFolder::MoveToNewName(const std::string& from, const std::string& to) const
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(fd_.Get(), from.c_str(), fd_.Get(), to.c_str(), RENAME_NOREPLACE) == 0) {
        return Move::Done;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? Move::NameTaken : Move::Failed;
    }
#endif
    // No such rename here: a second link, which fails if `to` is taken.
    if (::linkat(fd_.Get(), from.c_str(), fd_.Get(), to.c_str(), 0) != 0) {
        return errno == EEXIST ? Move::NameTaken : Move::Failed;
    }
    ::unlinkat(fd_.Get(), from.c_str(), 0);
    return Move::Done;
}

std::optional<FileLock> FileLock::Acquire(const OpenFolder& folder, const std::string& name,
                                          std::chrono::milliseconds patience)
{
    UniqueFd fd(::openat(folder.fd_.Get(), name.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            return FileLock(fd.Release());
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
    if (fd_ >= 0) {
        // Closing the last descriptor of the open file drops the lock.
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

}  // namespace corvane_sim
