// read-name's table: its usage caption, the caption of its own options, and its command.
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
    "CVM_eReadName options",
    false,
    BuildReadName,
};
