// What a device library code means, and how it becomes a process exit status.
#pragma once

#include <CorvaneM.h>

constexpr bool IsWarningCode(int code)
{
    return code >= CVM_WARNINGS_BEGIN && code <= CVM_WARNINGS_END;
}

// A POSIX exit status keeps only 8 bits, so a code such as 256 or 1024 would
// read as success there: codes outside 1-255 exit with 255 instead. Windows
// keeps the full code. Every path from a library code to an exit status goes
// through here.
int ExitStatusFromCode(int code);
