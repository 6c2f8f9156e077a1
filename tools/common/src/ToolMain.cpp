// Each program's main: the run sequence with standard output watched, its
// result turned into an exit status.
#include "tools/ToolMain.h"

#include "StandardOutput.h"
#include "tools/RunTool.h"

#include "descriptors/StandardDescriptors.h"
#include "device/Codes.h"

#include <csignal>
#include <cstring>
#include <iostream>

int ToolMain(const ToolTable& tool, int argc, const char* const argv[])
{
    if (const int error = OpenClosedStandardDescriptors(); error != 0) {
        std::cerr << "error: cannot open /dev/null for a closed standard stream: "
                  << std::strerror(error) << std::endl;
        return 1;
    }
#ifdef SIGPIPE
    // A reader that went away must not kill us silently halfway through a
    // line: the write then fails with EPIPE and is reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int status = 0;
    {
        WatchedOutput watched(std::cout);
        status = ExitStatusFromCode(RunTool(tool, argc, argv));
        if (!OutputWritten(watched) && status == 0) {
            status = 1;
        }
    }
    return status;
}
