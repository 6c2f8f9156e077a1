#pragma once

// What the POSIX files of this folder share.
#include "platform/NativeHandle.h"
#include "platform/OpenFolder.h"

#include <sys/stat.h>
#include <cerrno>
#include <ctime>

namespace corvane_sim {

inline int FdOf(const NativeHandle& handle)
{
    return static_cast<int>(handle.Get());
}

inline bool OutOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

inline long long Nanoseconds(const struct timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// What tells one version of a file from another; nothing kept open.
inline FileStamp StampFields(const struct stat& st)
{
    return FileStamp{static_cast<unsigned long long>(st.st_dev),
                     static_cast<unsigned long long>(st.st_ino),
                     static_cast<long long>(st.st_size),
                     Nanoseconds(st.st_mtim),
                     Nanoseconds(st.st_ctim),
                     nullptr};
}

}  // namespace corvane_sim
