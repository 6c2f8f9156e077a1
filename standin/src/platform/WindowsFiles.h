#pragma once

// What the Windows files of this folder share.
#include "platform/NativeHandle.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace corvane_sim {

inline HANDLE HandleOf(const NativeHandle& handle)
{
    return reinterpret_cast<HANDLE>(handle.Get());
}

// INVALID_HANDLE_VALUE is NativeHandle's "none".
inline NativeHandle Owning(HANDLE handle)
{
    return NativeHandle(reinterpret_cast<NativeHandle::Value>(handle));
}

inline bool NotFound(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

inline bool IsReparsePoint(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The handle's file is a plain file, reached without following a link.
inline bool IsPlainFile(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !IsReparsePoint(info.dwFileAttributes) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace corvane_sim
