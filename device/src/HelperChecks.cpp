#include "device/Helpers.h"

#include "device/Codes.h"
#include "device/Printer.h"

#include <CorvaneM.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Ends the process the one way a failed check does: every device closed
// through the library, buffered output flushed, the code as exit status.
[[noreturn]] void CloseAllAndExit(int code)
{
    std::printf("Closing all devices and exiting now\n");
    PromptBeforeExit();
    CVM_CloseAll();
    std::fflush(stdout);
    std::exit(ExitStatusFromCode(code));
}

}  // namespace

void ReportErrorCode(int code, int errorAddress, int continueOnError, const char* format,
                     va_list args)
{
    if (code == 0) {
        return;
    }
    const bool warning = IsWarningCode(code);
    if (format != nullptr) {
        std::vprintf(format, args);
    }
    std::printf(warning ? " warning: %s (%d)\n" : " error: %s (%d)\n", ErrorName(code).c_str(),
                code);
    if (errorAddress >= 0) {
        std::printf("\terror address: %d\n", errorAddress);
    }
    if (!warning && continueOnError == 0) {
        CloseAllAndExit(code);
    }
}

void CheckAndReport(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorCode(code, -2, 1, format, args);
    va_end(args);
}

void CheckOrExit(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorCode(code, -2, 0, format, args);
    va_end(args);
}

void CheckOrExitAt(int code, int errorAddress, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ReportErrorCode(code, errorAddress, 0, format, args);
    va_end(args);
}

void PromptEnter()
{
    std::printf("Press enter to continue\n");
    // Out before waiting, even when standard output is a pipe or a file.
    std::fflush(stdout);
    std::getchar();
}

void PromptBeforeExit()
{
    PromptEnter();
}
