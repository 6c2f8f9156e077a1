/*
 * Maps the library's type codes to their constant names and tells which connections have an IP
 * address. The names are string literals, so callers need not free them and may keep the pointers.
 */
#include "device/TypeNames.h"

#include <CorvaneM.h>

const char* ConnectionTypeName(int connectionType)
{
    switch (connectionType) {
    case CVM_ctANY: return "CVM_ctANY";
    case CVM_ctUSB: return "CVM_ctUSB";
    case CVM_ctTCP: return "CVM_ctTCP";
    case CVM_ctETHERNET: return "CVM_ctETHERNET";
    case CVM_ctWIFI: return "CVM_ctWIFI";
    default: return "Unknown connection type";
    }
}

const char* DeviceTypeName(int deviceType)
{
    switch (deviceType) {
    case CVM_dtANY: return "CVM_dtANY";
    case CVM_dtKESTREL: return "CVM_dtKESTREL";
    case CVM_dtMERLIN: return "CVM_dtMERLIN";
    case CVM_dtOSPREY: return "CVM_dtOSPREY";
    case CVM_dtHARRIER: return "CVM_dtHARRIER";
    case CVM_dtWREN: return "CVM_dtWREN";
    case CVM_dtHERON_HUB: return "CVM_dtHERON_HUB";
    default: return "Unknown device type";
    }
}

bool IsNetworkConnection(int connectionType)
{
    // CVM_ctANY and unknown codes count as not networked, so ShowDeviceInfo prints a port but no
    // address for them.
    return connectionType == CVM_ctTCP || connectionType == CVM_ctETHERNET ||
           connectionType == CVM_ctWIFI;
}
