#include "StateFolderWatch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace corvane_sim {

namespace {

// Every change to a file in the folder, and to the folder itself.
constexpr std::uint32_t kFolderChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                         IN_DELETE_SELF | IN_MODIFY | IN_MOVE_SELF | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ONLYDIR;
// A folder on the path moved, removed or its mode changed. (IN_ATTRIB also
// tells of the files in it; those are told apart by their name.)
constexpr std::uint32_t kPathChanges = IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// After these a watch tells nothing more.
constexpr std::uint32_t kWatchGone =
    IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_Q_OVERFLOW;

// File systems changed only through this machine's kernel, which reports
// every change. (A network file system reports only the changes made here.)
bool ChangedOnlyHere(int folder)
{
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0) {
        return false;
    }
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return true;
    default: return false;
    }
}

}  // namespace

StateFolderWatch::StateFolderWatch(std::filesystem::path folder)
    : folder_(std::move(folder)), events_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    usable_ = events_.Get() >= 0;
}

// Through the descriptor, so the folder watched is the one opened, whatever
// its path leads to meanwhile.
bool StateFolderWatch::AddWatch(int folder, std::uint32_t changes)
{
    if (!ChangedOnlyHere(folder)) {
        usable_ = false;
        return false;
    }
    const std::string opened = "/proc/self/fd/" + std::to_string(folder);
    const int watch = ::inotify_add_watch(events_.Get(), opened.c_str(), changes);
    if (watch < 0) {
        usable_ = false;
        return false;
    }
    watches_.push_back(watch);
    return true;
}

bool StateFolderWatch::WatchPath()
{
    const bool absolute = folder_.is_absolute();
    UniqueFd at(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names;
    for (const auto& part : folder_.relative_path()) {
        if (part == "." || part == "..") {
            return false;  // would climb back through what was opened
        }
        if (!part.empty()) {
            names.push_back(part.string());
        }
    }
    for (std::size_t i = 0; i < names.size() && at.Get() >= 0; ++i) {
        UniqueFd next(
            ::openat(at.Get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            // A link: ELOOP, or ENOTDIR with O_PATH.
            return errno != ELOOP && errno != ENOTDIR;
        }
        const bool last = i + 1 == names.size();
        if (!AddWatch(next.Get(), last ? kFolderChanges : kPathChanges)) {
            return true;
        }
        if (last) {
            struct stat st {};
            if (::fstat(next.Get(), &st) != 0) {
                return true;
            }
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
        at = std::move(next);
    }
    return true;
}

void StateFolderWatch::WatchFolderAlone()
{
    const UniqueFd folder(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (folder.Get() < 0 || ::fstat(folder.Get(), &st) != 0) {
        return;  // not there yet, perhaps
    }
    if (AddWatch(folder.Get(), kFolderChanges)) {
        lookUpPath_ = true;
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
}

void StateFolderWatch::Arm()
{
    // Opened first: a mount made while the rest is armed is told of.
    mounts_ = UniqueFd(::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC));
    if (mounts_.Get() < 0) {
        usable_ = false;
        return;
    }
    lookUpPath_ = false;
    if (!WatchPath()) {
        Disarm();
        WatchFolderAlone();
    }
    // Whatever moved while the watches were being set up, the path must now
    // lead to the folder watched; from here on any move is reported.
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_ ||
        !usable_) {
        Disarm();
    }
}

void StateFolderWatch::Disarm()
{
    for (int watch : watches_) {
        ::inotify_rm_watch(events_.Get(), watch);
    }
    watches_.clear();
    mounts_.Close();
}

bool StateFolderWatch::MayHaveChanged()
{
    if (!Armed()) {
        // Armed before the caller looks, so nothing after its look is missed.
        if (usable_) {
            Arm();
        }
        return true;
    }
    pollfd told[2] = {{events_.Get(), POLLIN, 0}, {mounts_.Get(), POLLPRI, 0}};
    if (::poll(told, 2, 0) < 0) {
        return true;
    }
    bool changed = false;
    if ((told[1].revents & (POLLPRI | POLLERR)) != 0) {
        Disarm();  // a mount anywhere: every path is looked up again
        changed = true;
    }
    if ((told[0].revents & POLLIN) != 0) {
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(events_.Get(), buffer, sizeof buffer)) > 0 ||
               (n < 0 && errno == EINTR)) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const bool ours =
                    std::find(watches_.begin(), watches_.end(), event->wd) != watches_.end();
                const bool ofTheFolder = ours && event->wd == watches_.back();
                // A watch left over from before is no news; nor is a file
                // changing in a folder on the path.
                if ((!ours && (event->mask & IN_Q_OVERFLOW) == 0) ||
                    (ours && !ofTheFolder && event->len != 0)) {
                    continue;
                }
                changed = true;
                if ((event->mask & kWatchGone) != 0) {
                    Disarm();  // lost events, or a folder on the path is gone
                }
            }
        }
    }
    struct stat st {};
    if (lookUpPath_ && Armed() &&
        (::stat(folder_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)) {
        Disarm();
    }
    return changed || !Armed();
}

}  // namespace corvane_sim
