#pragma once

#include "UniqueFd.h"

#include <filesystem>

namespace corvane_sim {

// Tells a server whether its device's state folder may have changed since it
// last looked, at less cost than looking: the kernel reports every change in
// the folder (inotify), and one stat() of the folder's path tells that the
// path still leads to the folder watched. Any change at all counts, whichever
// file it was in; so does the folder itself changing (its mode, say).
//
// Where that cannot be had (no inotify, no folder yet, a file system that
// other machines may change, such as NFS), the answer is always "may have".
class StateFolderWatch {
public:
    explicit StateFolderWatch(std::filesystem::path folder);

    // True when something may have changed since the last call, or nothing
    // can be told; a change made before the call is never missed.
    bool MayHaveChanged();

private:
    void Arm();
    void Disarm();

    const std::filesystem::path folder_;
    UniqueFd events_;
    // False once watching proved impossible: no inotify, a file system not
    // covered, no more watches to be had.
    bool usable_ = true;
    int watch_ = -1;
    // The folder watched.
    unsigned long long device_ = 0;
    unsigned long long inode_ = 0;
};

}  // namespace corvane_sim
