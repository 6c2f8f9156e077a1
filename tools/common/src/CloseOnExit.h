// The device's close on every way out of the run sequence.
#pragma once

#include "device/Device.h"

// Closes the device when the run sequence is left by any path after a
// successful open, an exception included; the close's code never counts.
class CloseOnExit {
public:
    explicit CloseOnExit(Device& device) : device_(device) {}
    ~CloseOnExit() { device_.Close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

private:
    Device& device_;
};
