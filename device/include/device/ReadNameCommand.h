// Reads one register chosen by name and prints its value.
#pragma once

#include "device/Command.h"
#include "device/Device.h"

#include <string>

class ReadNameCommand : public Command {
public:
    // The handle is taken from the device now; a later change of it does not reach here.
    ReadNameCommand(Device& device, const char* name, int quiet);
    int Execute() override;

private:
    int handle_;
    std::string name_;
};
