/*
 * Writes or reads one named register as a command. Each constructor copies the device's handle and
 * the name, so a command keeps using that handle even if the device is opened again later. Execute
 * echoes the call through a Printer, makes it, reports any nonzero code and returns it.
 */
#include "device/ReadNameCommand.h"
#include "device/WriteNameCommand.h"

#include "device/Printer.h"

#include <CorvaneM.h>

#include <sstream>

WriteNameCommand::WriteNameCommand(Device& device, const char* name, double value, int quiet)
    : Command(quiet), handle_(device.GetHandle()), name_(name != nullptr ? name : ""), value_(value)
{
}

int WriteNameCommand::Execute()
{
    // The lambda builds the text on demand, so a quiet command that succeeds formats nothing. It
    // captures this, which is fine while the printer stays local to Execute.
    const Printer printer(quiet_, [this] {
        std::ostringstream text;
        text << "CVM_eWriteName(" << handle_ << ", " << name_ << ", " << value_ << ")";
        return text.str();
    });
    printer.PrintCall();

    const int code = CVM_eWriteName(handle_, name_.c_str(), value_);
    if (code != 0) {
        printer.PrintError(code);
    }
    return code;
}

ReadNameCommand::ReadNameCommand(Device& device, const char* name, int quiet)
    : Command(quiet), handle_(device.GetHandle()), name_(name != nullptr ? name : "")
{
}

int ReadNameCommand::Execute()
{
    const Printer printer(quiet_, [this] {
        std::ostringstream text;
        text << "CVM_eReadName(" << handle_ << ", " << name_ << ", &Value)";
        return text.str();
    });
    printer.PrintCall();

    double value = 0.0;
    const int code = CVM_eReadName(handle_, name_.c_str(), &value);
    if (code != 0) {
        printer.PrintError(code);
    } else {
        printer.PrintValue(value);
    }
    return code;
}
