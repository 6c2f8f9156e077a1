// write-name's table: its usage caption, whether it takes a VALUE, and its command.
#include "WriteNameTool.h"

#include "device/WriteNameCommand.h"

#include <memory>

namespace {

std::unique_ptr<Command> BuildWriteName(Device& device, const ToolArguments& arguments, int quiet)
{
    return std::make_unique<WriteNameCommand>(device, arguments.name.c_str(), arguments.value,
                                              quiet);
}

}  // namespace

const ToolTable kWriteNameTool = {
    "Usage: ",
    " [OPTIONS] NAME VALUE\n"
    "Opens a device, writes VALUE to the NAME register, and closes the device",
    true,
    BuildWriteName,
};
