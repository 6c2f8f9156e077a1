/*
 * Owns the queued commands and runs them in insertion order; a warning code such as 200 stops the
 * run too.
 */
#include "device/CommandList.h"

void CommandList::Add(std::unique_ptr<Command> command)
{
    commands_.push_back(std::move(command));
}

int CommandList::Run()
{
    for (const auto& command : commands_) {
        const int code = command->Execute();
        if (code != 0) {
            return code;
        }
    }
    return 0;
}
