#include "platform/NativeHandle.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace corvane_sim {

template <>
bool NativeHandle::Close()
{
    const Value handle = Release();
    return handle == kNone || CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
}

}  // namespace corvane_sim
