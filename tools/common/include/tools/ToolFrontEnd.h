// The run sequence both programs share: parse, help, checks, open, guarded
// close, run the command, exit status. Each program only supplies its table.
#pragma once

#include "device/Command.h"
#include "device/Device.h"

#include <memory>
#include <string>

// What the command line gave a tool, beyond the device options and quiet.
struct ToolArguments {
    std::string name;
    double value = 0.0;
};

// Everything in which the two programs differ. Each program's folder holds its own.
struct ToolTable {
    // The usage caption is these two texts with the program's name (argv[0])
    // between them, whatever that name holds.
    const char* usageBeforeProgram;
    const char* usageAfterProgram;
    const char* toolCaption;  // caption of the hidden group of the tool's own options
    bool takesValue;          // VALUE after NAME, for a write
    std::unique_ptr<Command> (*buildCommand)(Device& device, const ToolArguments& arguments,
                                             int quiet);
};

// The run sequence; returns the device library's code, 0, or 1 for a
// command-line error or an exception.
int RunTool(const ToolTable& tool, int argc, const char* const argv[]);

// RunTool turned into a process exit status. Standard output is flushed at the
// end; output that could not be written is reported on standard error and turns
// a successful run into status 1. SIGPIPE is ignored from here on, so a closed
// pipe is such a failed write rather than a silent death.
int ToolMain(const ToolTable& tool, int argc, const char* const argv[]);

// The help footer shared by both programs.
std::string HelpFooter();
