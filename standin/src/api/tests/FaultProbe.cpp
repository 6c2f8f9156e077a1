// Calls each exported function once, in a fixed order, and prints one line
// per call: its return code and its outputs. Outputs start at sentinel
// values (-1, "untouched") so a call that wrote nothing is visible.
#include "CorvaneM.h"

#include <cstdio>
#include <cstring>

int main()
{
    int handle = -1;
    int rc = CVM_OpenS("CVM_dtANY", "CVM_ctANY", "CVM_idANY", &handle);
    std::printf("CVM_OpenS rc=%d handle=%d\n", rc, handle);

    rc = CVM_eWriteName(handle, "SETPOINT", 2.5);
    std::printf("CVM_eWriteName rc=%d\n", rc);

    double value = -1;
    rc = CVM_eReadName(handle, "SETPOINT", &value);
    std::printf("CVM_eReadName rc=%d value=%g\n", rc, value);

    value = -1;
    rc = CVM_eReadAddress(handle, 60028, 1, &value);
    std::printf("CVM_eReadAddress rc=%d value=%.0f\n", rc, value);

    const int address = 60020, type = CVM_BYTE, write = CVM_READ, count = 8;
    double mac[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int errorAddress = -1;
    rc = CVM_eAddresses(handle, 1, &address, &type, &write, &count, mac, &errorAddress);
    std::printf("CVM_eAddresses rc=%d errorAddress=%d mac=", rc, errorAddress);
    for (double byte : mac) {
        std::printf("%g;", byte);
    }
    std::printf("\n");

    int dt = -1, ct = -1, serial = -1, ip = -1, port = -1, maxBytes = -1;
    rc = CVM_GetHandleInfo(handle, &dt, &ct, &serial, &ip, &port, &maxBytes);
    std::printf("CVM_GetHandleInfo rc=%d info=%d,%d,%d,%d,%d,%d\n", rc, dt, ct, serial, ip, port,
                maxBytes);

    char errorText[CVM_ERROR_STRING_SIZE] = "untouched";
    rc = CVM_ErrorToString(1003, errorText);
    std::printf("CVM_ErrorToString rc=%d text=%s\n", rc, errorText);

    char ipText[CVM_IPv4_STRING_SIZE] = "untouched";
    rc = CVM_NumberToIP(0xC0000215u, ipText);
    std::printf("CVM_NumberToIP rc=%d text=%s\n", rc, ipText);

    unsigned number = 7;
    rc = CVM_IPToNumber("192.0.2.22", &number);
    std::printf("CVM_IPToNumber rc=%d number=%u\n", rc, number);

    rc = CVM_WriteLibraryConfigS(CVM_LOG_MODE, CVM_LOG_MODE_CONTINUOUS);
    std::printf("CVM_WriteLibraryConfigS rc=%d\n", rc);

    rc = CVM_Close(handle);
    std::printf("CVM_Close rc=%d\n", rc);

    int again = -1;
    rc = CVM_OpenS("CVM_dtANY", "CVM_ctANY", "CVM_idANY", &again);
    std::printf("CVM_OpenS(again) rc=%d handle=%d\n", rc, again);

    rc = CVM_CloseAll();
    std::printf("CVM_CloseAll rc=%d\n", rc);

    rc = CVM_Close(again);
    std::printf("CVM_Close(after CloseAll) rc=%d\n", rc);
    return 0;
}
