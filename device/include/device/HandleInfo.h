// What the device library tells about an opened handle, fetched in one call.
#pragma once

struct HandleInfo {
    int deviceType = 0;
    int connectionType = 0;
    int serialNumber = 0;
    int ipAddress = 0;
    int port = 0;
    int maxBytesPerPacket = 0;
};

// CVM_GetHandleInfo into `info`; returns the library's code.
int QueryHandleInfo(int handle, HandleInfo& info);
