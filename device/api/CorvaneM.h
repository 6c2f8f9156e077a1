/* The device library's C interface: the functions and constants the tools and
 * helper routines call. Any build of the library that exports these names can
 * be put in place of the stand-in without rebuilding the programs. */
#ifndef CORVANEM_H
#define CORVANEM_H

/* Calling convention of the library's functions: the C default unless a
 * build defines it (a vendor build on 32-bit Windows may use __stdcall). */
#ifndef CVM_CALL
#define CVM_CALL
#endif

/* Symbol visibility: the stand-in exports, everyone else imports. */
#ifndef CVM_API
#if defined(_WIN32)
#if defined(CVM_BUILDING_LIBRARY)
#define CVM_API __declspec(dllexport)
#else
#define CVM_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define CVM_API __attribute__((visibility("default")))
#else
#define CVM_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Connection types. */
enum {
    CVM_ctANY = 0,
    CVM_ctUSB = 1,
    CVM_ctTCP = 2,
    CVM_ctETHERNET = 3,
    CVM_ctWIFI = 4
};

/* Device types. */
enum {
    CVM_dtANY = 0,
    CVM_dtKESTREL = 3,
    CVM_dtMERLIN = 6,
    CVM_dtOSPREY = 7,
    CVM_dtHARRIER = 9,
    CVM_dtWREN = 200,
    CVM_dtHERON_HUB = 1000
};

/* Data type of the eight values that make up a MAC address in CVM_eAddresses. */
enum {
    CVM_BYTE = 99
};

/* Write flag of a CVM_eAddresses frame. */
enum {
    CVM_READ = 0,
    CVM_WRITE = 1
};

/* Error codes: 0 is success, 200 to 399 are warnings, anything else an error. */
enum {
    CVM_NOERROR = 0,
    CVM_WARNINGS_BEGIN = 200,
    CVM_WARNINGS_END = 399
};

/* Sizes of the text buffers callers pass. */
enum {
    CVM_MAX_NAME_SIZE = 256,
    CVM_ERROR_STRING_SIZE = 260,
    CVM_IPv4_STRING_SIZE = 16
};

/* Configuration keys of CVM_WriteLibraryConfigS. */
#define CVM_LOG_MODE "CVM_LOG_MODE"
#define CVM_LOG_LEVEL "CVM_LOG_LEVEL"
/* Value of CVM_LOG_MODE that selects continuous logging. */
#define CVM_LOG_MODE_CONTINUOUS 2.0

CVM_API int CVM_CALL CVM_OpenS(const char* deviceType, const char* connectionType,
                               const char* identifier, int* handle);
CVM_API int CVM_CALL CVM_Close(int handle);
CVM_API int CVM_CALL CVM_CloseAll(void);

CVM_API int CVM_CALL CVM_eWriteName(int handle, const char* name, double value);
CVM_API int CVM_CALL CVM_eReadName(int handle, const char* name, double* value);
CVM_API int CVM_CALL CVM_eReadAddress(int handle, int address, int type, double* value);
CVM_API int CVM_CALL CVM_eAddresses(int handle, int numFrames, const int* addresses,
                                    const int* types, const int* writes, const int* numValues,
                                    double* values, int* errorAddress);

CVM_API int CVM_CALL CVM_GetHandleInfo(int handle, int* deviceType, int* connectionType,
                                       int* serialNumber, int* ipAddress, int* port,
                                       int* maxBytesPerPacket);

/* errorString: the caller passes CVM_ERROR_STRING_SIZE bytes. */
CVM_API int CVM_CALL CVM_ErrorToString(int errorCode, char* errorString);
/* ipv4String: the caller passes CVM_IPv4_STRING_SIZE bytes. */
CVM_API int CVM_CALL CVM_NumberToIP(unsigned int number, char* ipv4String);
CVM_API int CVM_CALL CVM_IPToNumber(const char* ipv4String, unsigned int* number);

CVM_API int CVM_CALL CVM_WriteLibraryConfigS(const char* parameter, double value);

#ifdef __cplusplus
}
#endif

#endif /* CORVANEM_H */
