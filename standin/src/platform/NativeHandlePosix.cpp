#include "platform/NativeHandle.h"

#include <unistd.h>

namespace corvane_sim {

template <>
bool NativeHandle::Close()
{
    const Value fd = Release();
    return fd == kNone || ::close(static_cast<int>(fd)) == 0;
}

}  // namespace corvane_sim
