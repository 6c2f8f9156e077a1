// Names of the device and connection type codes the device library reports.
#pragma once

const char* ConnectionTypeName(int connectionType);
const char* DeviceTypeName(int deviceType);
bool IsNetworkConnection(int connectionType);
