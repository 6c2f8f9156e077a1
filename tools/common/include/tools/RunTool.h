// The run sequence both programs share: parse, help, checks, open, guarded
// close, run the command. Each program only supplies its table.
#pragma once

#include "tools/ToolTable.h"

// Returns the device library's code, 0, or 1 for a command-line error or an
// exception.
int RunTool(const ToolTable& tool, int argc, const char* const argv[]);
