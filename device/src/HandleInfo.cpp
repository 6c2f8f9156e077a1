/*
 * Fills the struct's fields straight from one library call, handing warnings back unfiltered.
 */
#include "device/HandleInfo.h"

#include <CorvaneM.h>

int QueryHandleInfo(int handle, HandleInfo& info)
{
    return CVM_GetHandleInfo(handle, &info.deviceType, &info.connectionType, &info.serialNumber,
                             &info.ipAddress, &info.port, &info.maxBytesPerPacket);
}
