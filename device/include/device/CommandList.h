// Runs commands in order and stops at the first that fails.
#pragma once

#include "device/Command.h"

#include <memory>
#include <vector>

class CommandList {
public:
    void Add(std::unique_ptr<Command> command);
    // The code of the first command that returns nonzero, or 0.
    int Run();

private:
    std::vector<std::unique_ptr<Command>> commands_;
};
