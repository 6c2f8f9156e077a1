// The two programs' tables.
#include "tools/ToolFrontEnd.h"

#include "device/ReadNameCommand.h"
#include "device/WriteNameCommand.h"

namespace {

std::unique_ptr<Command> BuildWriteName(Device& device, const ToolArguments& arguments, int quiet)
{
    return std::make_unique<WriteNameCommand>(device, arguments.name.c_str(), arguments.value,
                                              quiet);
}

std::unique_ptr<Command> BuildReadName(Device& device, const ToolArguments& arguments, int quiet)
{
    return std::make_unique<ReadNameCommand>(device, arguments.name.c_str(), quiet);
}

}  // namespace

const ToolTable kWriteNameTool = {
    "Usage: %s [OPTIONS] NAME VALUE\n"
    "Opens a device, writes VALUE to the NAME register, and closes the device",
    "CVM_eWriteName options",
    true,
    BuildWriteName,
};

const ToolTable kReadNameTool = {
    "Usage: %s [OPTIONS] NAME\n"
    "Opens a device, reads from the NAME register, and closes the device",
    "CVM_eReadName options",
    false,
    BuildReadName,
};
