#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>
#include <vector>

namespace corvane_sim {

// Tells a server whether its device's state folder may have changed since it
// last looked, at less cost than looking. The kernel reports every change in
// the folder (inotify), the moves of the folders on its path, and mounts; so
// when nothing was reported the path still leads to the same folder, holding
// the same files. Any change counts, whichever file it was in; so does the
// folder itself changing (its mode, say).
//
// A path through a symbolic link cannot be followed that way: it is looked
// up again (one stat()) at each question. Where nothing can be watched (no
// inotify, no folder yet, a file system that other machines may change, such
// as NFS), the answer is always "may have".
class StateFolderWatch {
public:
    explicit StateFolderWatch(std::filesystem::path folder);

    // True when something may have changed since the last call, or nothing
    // can be told; a change made before the call is never missed.
    bool MayHaveChanged();

private:
    void Arm();
    // Watches the folder and those on its path, each opened from the one
    // before without following links; false if one is a link.
    bool WatchPath();
    // Watches the folder alone, its path looked up at each question.
    void WatchFolderAlone();
    bool AddWatch(int folder, std::uint32_t changes);
    void Disarm();
    bool Armed() const { return !watches_.empty(); }

    const std::filesystem::path folder_;
    UniqueFd events_;
    UniqueFd mounts_;  // /proc/self/mounts, which reports any mount or unmount
    // False once watching proved impossible: no inotify, a file system not
    // covered, no more watches to be had.
    bool usable_ = true;
    std::vector<int> watches_;
    // With a link on the path: the folder the path led to when armed.
    bool lookUpPath_ = false;
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
};

}  // namespace corvane_sim
