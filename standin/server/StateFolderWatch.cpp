#include "StateFolderWatch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvane_sim {

namespace {

// Every change to a file in the folder, and to the folder itself.
constexpr std::uint32_t kChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                   IN_DELETE_SELF | IN_MODIFY | IN_MOVE_SELF | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_ONLYDIR;
// After these the watch tells nothing more.
constexpr std::uint32_t kWatchGone =
    IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_Q_OVERFLOW;

// File systems changed only through this machine's kernel, which reports
// every change. (A network file system reports only the changes made here.)
bool ChangedOnlyHere(const struct statfs& fs)
{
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

void StateFolderWatch::Arm()
{
    const UniqueFd folder(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        return;  // not there yet, perhaps
    }
    struct statfs fs {};
    struct stat st {};
    if (::fstatfs(folder.Get(), &fs) != 0 || !ChangedOnlyHere(fs) ||
        ::fstat(folder.Get(), &st) != 0) {
        usable_ = false;
        return;
    }
    // Through the descriptor, so the folder watched is the one looked at,
    // whatever its path leads to meanwhile.
    const std::string opened = "/proc/self/fd/" + std::to_string(folder.Get());
    watch_ = ::inotify_add_watch(events_.Get(), opened.c_str(), kChanges);
    usable_ = watch_ >= 0;
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

void StateFolderWatch::Disarm()
{
    if (watch_ >= 0) {
        ::inotify_rm_watch(events_.Get(), watch_);
        watch_ = -1;
    }
}

bool StateFolderWatch::MayHaveChanged()
{
    if (watch_ < 0) {
        // Armed before the caller looks, so nothing after its look is missed.
        if (usable_) {
            Arm();
        }
        return true;
    }
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(events_.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // EAGAIN: nothing more
        }
        changed = true;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A queue that overflowed lost events, of any watch.
            if ((event->mask & kWatchGone) != 0 &&
                (event->wd == watch_ || (event->mask & IN_Q_OVERFLOW) != 0)) {
                Disarm();
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    struct stat st {};
    if (watch_ >= 0 &&
        (::stat(folder_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)) {
        Disarm();
    }
    return changed || watch_ < 0;
}

}  // namespace corvane_sim
