// The three texts that choose a device, passed unchanged to CVM_OpenS.
#pragma once

#include <string>

struct DeviceOptions {
    std::string deviceType = "CVM_dtANY";
    std::string connectionType = "CVM_ctANY";
    std::string identifier = "CVM_idANY";
};
