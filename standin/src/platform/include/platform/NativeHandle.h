#pragma once

#include "platform/SystemValue.h"

namespace corvane_sim {

// One open file or folder of the system's; its close (and so a delayed
// write) can fail, which Close() reports.
struct OpenFileKind;
using NativeHandle = SystemValue<OpenFileKind>;
template <>
bool NativeHandle::Close();

}  // namespace corvane_sim
