// read-name: opens a device, reads the NAME register, prints it, closes the device.
#include "ReadNameTool.h"
#include "tools/ToolMain.h"

int main(int argc, char* argv[])
{
    return ToolMain(kReadNameTool, argc, argv);
}
