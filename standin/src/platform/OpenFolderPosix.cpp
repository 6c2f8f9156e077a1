// The state folder's files on POSIX: every one reached through the folder's
// descriptor, none through a symbolic link.
#include "platform/OpenFolder.h"

#include "BoundedRead.h"
#include "FolderCommon.h"
#include "PosixFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>

namespace corvane_sim {

namespace fs = std::filesystem;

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
    NativeHandle opened(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.Valid()) {
        status_ = FolderOpenFailure(errno, path_);
        return;
    }
    struct stat st {};
    if (::fstat(FdOf(opened), &st) != 0) {
        status_ = Status::Unreadable;
        return;
    }
    // The user's own, and only the owner may add, remove or rename entries
    // (with the sticky bit too, others could still plant links).
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        status_ = Status::Unsafe;
        return;
    }
    folder_ = std::move(opened);
    status_ = Status::Ok;
}

namespace {

bool Same(const struct stat& st, const FileStamp& stamp)
{
    const FileStamp now = StampFields(st);
    return now.device == stamp.device && now.inode == stamp.inode && now.size == stamp.size &&
           now.modifiedNs == stamp.modifiedNs && now.changedNs == stamp.changedNs;
}

// File times tick coarsely (a few milliseconds): a file changed in place
// within a tick of being read could keep its times. Only a file left alone
// for longer than that gets a stamp.
constexpr long long kSettledNs = 100LL * 1000 * 1000;

std::optional<FileStamp> Settled(FileStamp stamp, NativeHandle file)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (std::max(stamp.modifiedNs, stamp.changedNs) > Nanoseconds(now) - kSettledNs) {
        return std::nullopt;
    }
    stamp.keptOpen = std::make_shared<const NativeHandle>(std::move(file));
    return stamp;
}

}  // namespace

bool OpenFolder::StillHolds(const std::string& name, const FileStamp& stamp) const
{
    struct stat st {};
    return ::fstatat(FdOf(folder_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && Same(st, stamp);
}

FileRead OpenFolder::Read(const std::string& name, std::size_t maxBytes) const
{
    BoundedRead read = ReadBounded(folder_, name.c_str(), Links::NotFollowed, maxBytes);
    const FileRead::Status status = FileReadStatus(read.status);
    if (status != FileRead::Status::Ok) {
        return {status, {}};
    }
    return {status, std::move(read.content), Settled(std::move(read.stamp), std::move(read.file))};
}

bool OpenFolder::Replace(const std::string& name, std::string_view content) const
{
    // O_EXCL makes a file of our own or fails: nothing at the name, a link
    // least of all, is opened.
    std::string temp;
    NativeHandle file;
    for (int attempt = 0; attempt < kNameAttempts && !file.Valid(); ++attempt) {
        temp = TemporaryName(name);
        file = NativeHandle(::openat(FdOf(folder_), temp.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.Valid() && errno != EEXIST) {
            return false;
        }
    }
    if (!file.Valid()) {
        return false;
    }
    // Exactly owner-only, whatever the umask; a write that fails half way
    // (a full disk) shows here or, delayed, at fsync or close.
    const int fd = FdOf(file);
    const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    const int dir = FdOf(folder_);
    if (!file.Close() || !written || ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        ::unlinkat(dir, temp.c_str(), 0);
        return false;
    }
    // Makes the rename survive a power cut, where the file system can.
    ::fsync(dir);
    return true;
}

OpenFolder::Move OpenFolder::MoveToNewName(const std::string& from, const std::string& to) const
{
    const int dir = FdOf(folder_);
#ifdef RENAME_NOREPLACE
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
        return Move::Done;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? Move::NameTaken : Move::Failed;
    }
#endif
    // No such rename here: a second link, which fails if `to` is taken.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) {
        return errno == EEXIST ? Move::NameTaken : Move::Failed;
    }
    ::unlinkat(dir, from.c_str(), 0);
    return Move::Done;
}

}  // namespace corvane_sim
