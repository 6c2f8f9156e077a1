// Writes one value to a register chosen by name.
#pragma once

#include "device/Command.h"
#include "device/Device.h"

#include <string>

class WriteNameCommand : public Command {
public:
    // The handle is taken from the device now; a later change of it does not reach here.
    WriteNameCommand(Device& device, const char* name, double value, int quiet);
    int Execute() override;

private:
    int handle_;
    std::string name_;
    double value_;
};
