// Each program's main: the run sequence as a process.
#pragma once

#include "tools/ToolTable.h"

// RunTool turned into a process exit status. Standard output is flushed at the
// end; output that could not be written is reported on standard error and turns
// a successful run into status 1. SIGPIPE is ignored from here on, so a closed
// pipe is such a failed write rather than a silent death.
int ToolMain(const ToolTable& tool, int argc, const char* const argv[]);
