// read-name's table: its usage caption, whether it takes a VALUE, and its command.
#include "ReadNameTool.h"

#include "device/ReadNameCommand.h"

#include <memory>

namespace {

std::unique_ptr<Command> BuildReadName(Device& device, const ToolArguments& arguments, int quiet)
{
    return std::make_unique<ReadNameCommand>(device, arguments.name.c_str(), quiet);
}

}  // namespace

const ToolTable kReadNameTool = {
    "Usage: ",
    " [OPTIONS] NAME\n"
    "Opens a device, reads from the NAME register, and closes the device",
    false,
    BuildReadName,
};
