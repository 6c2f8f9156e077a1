/*
 * Opens and closes one device through the library, echoing each call before making it. Open stores
 * the handle that Close passes back, so it has to run before anything copies the handle. Failures
 * are printed and returned, leaving the caller to decide what follows.
 */
#include "device/Device.h"

#include "device/HandleInfo.h"
#include "device/IpAddress.h"
#include "device/Printer.h"
#include "device/TypeNames.h"

#include <CorvaneM.h>

#include <iostream>
#include <sstream>

Device::Device(const DeviceOptions& options, int quiet) : options_(options), quiet_(quiet) {}

int Device::Open()
{
    // The lambda reads options_ through this, which holds because the printer lives only within
    // this call.
    const Printer printer(quiet_, [this] {
        std::ostringstream text;
        text << "CVM_OpenS(" << options_.deviceType << ", " << options_.connectionType << ", "
             << options_.identifier << ", &handle)";
        return text.str();
    });
    printer.PrintCall();

    const int code = CVM_OpenS(options_.deviceType.c_str(), options_.connectionType.c_str(),
                               options_.identifier.c_str(), &handle_);
    // Any nonzero code counts as a failure here, so even a warning such as 200 skips the listing.
    if (code != 0) {
        printer.PrintError(code);
    } else if (quiet_ == 0) {
        PrintHandleInfo(handle_);
    }
    return code;
}

int Device::Close()
{
    // The handle as it was before the call.
    const Printer printer(quiet_, [handle = handle_] {
        std::ostringstream text;
        text << "CVM_Close(" << handle << ")";
        return text.str();
    });
    printer.PrintCall();

    // Without an earlier Open this passes 9999, and the library decides the result.
    const int code = CVM_Close(handle_);
    if (code != 0) {
        printer.PrintError(code);
    }
    return code;
}

void PrintHandleInfo(int handle)
{
    // No flush here: the next echo, value or error line brings it out in order.
    std::cout << "Handle " << handle << ":\n";

    HandleInfo info;
    const int code = QueryHandleInfo(handle, info);
    // A failed query only cuts the listing short; Open still returns 0.
    if (code != 0) {
        std::cout << "Could not retrieve device information: " << code << "\n";
        return;
    }

    std::cout << "\tdeviceType: " << DeviceTypeName(info.deviceType) << "\n";
    std::cout << "\tconnectionType: " << ConnectionTypeName(info.connectionType) << "\n";
    std::cout << "\tserialNumber: " << info.serialNumber << "\n";
    if (IsNetworkConnection(info.connectionType)) {
        std::cout << "\tIP address: " << IpText(static_cast<unsigned int>(info.ipAddress)) << "\n";
    }
    std::cout << (info.connectionType == CVM_ctUSB ? "\tpipe: " : "\tport: ") << info.port << "\n";
}
