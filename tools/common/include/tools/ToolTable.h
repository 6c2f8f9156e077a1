// What a program hands the shared front end: everything in which the two
// programs differ. Each program's folder holds its own table.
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

struct ToolTable {
    // The usage caption is these two texts with the program's name (argv[0])
    // between them, whatever that name holds.
    const char* usageBeforeProgram;
    const char* usageAfterProgram;
    bool takesValue;  // VALUE after NAME, for a write
    std::unique_ptr<Command> (*buildCommand)(Device& device, const ToolArguments& arguments,
                                             int quiet);
};
