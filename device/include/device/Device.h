// One device of the device library: opened and closed with the call echo.
#pragma once

#include "device/DeviceOptions.h"

class Device {
public:
    Device(const DeviceOptions& options, int quiet);

    // Echoes and makes the open; lists the device unless quiet. Returns the library's code.
    int Open();
    // Echoes and makes the close. Returns the library's code; the handle is kept.
    int Close();
    int GetHandle() const { return handle_; }

private:
    static constexpr int kUnopenedHandle = 9999;

    int handle_ = kUnopenedHandle;
    DeviceOptions options_;
    int quiet_;
};

// The opened device's type, connection, serial number, IP address and pipe or
// port, on standard output.
void PrintHandleInfo(int handle);
