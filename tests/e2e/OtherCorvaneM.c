/* Another build of the device library, for checking that the programs bind
 * whichever libCorvaneM.so the loader finds: one device, every register 42. */
#include <CorvaneM.h>

#include <stdio.h>

/* The selectors are ignored and the handle is always 7. ProgramsTest expects handle 1, so a 7 in a
   program's echoed calls shows that this library was bound. */
int CVM_OpenS(const char* deviceType, const char* connectionType, const char* identifier,
              int* handle)
{
    (void)deviceType;
    (void)connectionType;
    (void)identifier;
    *handle = 7;
    return 0;
}
int CVM_Close(int handle)
{
    /* Any handle other than the 7 given out by CVM_OpenS yields code 1. */
    return handle == 7 ? 0 : 1;
}
int CVM_CloseAll(void)
{
    return 0;
}
int CVM_eWriteName(int handle, const char* name, double value)
{
    (void)name;
    (void)value;
    return handle == 7 ? 0 : 1;
}
/* The value is stored before the handle is checked, so even a failing call leaves 42 behind; the
   pointer must be valid either way. */
int CVM_eReadName(int handle, const char* name, double* value)
{
    (void)name;
    *value = 42.0;
    return handle == 7 ? 0 : 1;
}
int CVM_eReadAddress(int handle, int address, int type, double* value)
{
    (void)address;
    (void)type;
    *value = 42.0;
    return handle == 7 ? 0 : 1;
}
/* No frame is carried out: values and errorAddress stay as the caller left them, and the handle
   alone decides the result. */
int CVM_eAddresses(int handle, int numFrames, const int* addresses, const int* types,
                   const int* writes, const int* numValues, double* values, int* errorAddress)
{
    (void)numFrames;
    (void)addresses;
    (void)types;
    (void)writes;
    (void)numValues;
    (void)values;
    (void)errorAddress;
    return handle == 7 ? 0 : 1;
}
/* All six outputs are written whatever the handle, so none of the pointers may be null. */
int CVM_GetHandleInfo(int handle, int* deviceType, int* connectionType, int* serialNumber,
                      int* ipAddress, int* port, int* maxBytesPerPacket)
{
    *deviceType = CVM_dtMERLIN;
    *connectionType = CVM_ctUSB;
    *serialNumber = 123;
    *ipAddress = 0;
    *port = 2;
    *maxBytesPerPacket = 64;
    return handle == 7 ? 0 : 1;
}
int CVM_ErrorToString(int errorCode, char* errorString)
{
    /* The caller's buffer must hold CVM_ERROR_STRING_SIZE bytes. Code 1005 becomes "OTHER_1005",
       text that again identifies this library. */
    snprintf(errorString, CVM_ERROR_STRING_SIZE, "OTHER_%d", errorCode);
    return 0;
}
int CVM_NumberToIP(unsigned int number, char* ipv4String)
{
    (void)number;
    snprintf(ipv4String, CVM_IPv4_STRING_SIZE, "0.0.0.0");
    return 0;
}
int CVM_IPToNumber(const char* ipv4String, unsigned int* number)
{
    (void)ipv4String;
    *number = 0;
    return 0;
}
int CVM_WriteLibraryConfigS(const char* parameter, double value)
{
    (void)parameter;
    (void)value;
    return 0;
}
