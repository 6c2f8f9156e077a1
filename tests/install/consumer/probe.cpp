// A user's own program on the installed device access library and stand-in:
// the README's helper example, and a code from corvane_sim/ErrorCodes.h.
#include <device/Helpers.h>

#include <CorvaneM.h>
#include <corvane_sim/ErrorCodes.h>

#include <cstdio>

int main()
{
    int handle = 0;
    CheckOrExit(CVM_OpenS("CVM_dtANY", "CVM_ctANY", "CVM_idANY", &handle), "Opening a device");
    PrintDeviceInfoFromHandle(handle);
    ShowNamedValue(handle, "SETPOINT");
    double value = 0;
    const int code = CVM_eReadName(handle, "NOPE", &value);
    std::printf("NOPE: %s\n", code == corvane_sim::CVM_INVALID_NAME ? "CVM_INVALID_NAME" : "?");
    CheckOrExit(CVM_Close(handle), "Closing handle %d", handle);
    return 0;
}
