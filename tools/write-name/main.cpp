// write-name: opens a device, writes VALUE to the NAME register, closes the device.
#include "WriteNameTool.h"
#include "tools/ToolMain.h"

int main(int argc, char* argv[])
{
    return ToolMain(kWriteNameTool, argc, argv);
}
