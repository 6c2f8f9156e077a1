// Free routines for small device programs: code checks, one-line readers, packet dumps.
#pragma once

#include <cstdarg>
#include <cstdint>

// Lets the compiler check callers' format strings against their arguments.
#if defined(__GNUC__) || defined(__clang__)
#define CVM_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define CVM_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// Everything below prints with printf to standard output, errors included.

// Code checks. A nonzero code prints the caller's text followed by
// " warning: NAME (code)" or " error: NAME (code)" on the same line, and
// "\terror address: N" when errorAddress >= 0 (-2 means none). On an error,
// and only when continueOnError is 0, the process ends: "Closing all devices
// and exiting now", the enter prompt, CVM_CloseAll, then exit with
// ExitStatusFromCode(code). A warning never ends the process. Code 0 prints nothing.
void ReportErrorCode(int code, int errorAddress, int continueOnError, const char* format,
                     va_list args) CVM_PRINTF_FORMAT(4, 0);
// Reports and always returns.
void CheckAndReport(int code, const char* format, ...) CVM_PRINTF_FORMAT(2, 3);
// Reports; ends the process on an error.
void CheckOrExit(int code, const char* format, ...) CVM_PRINTF_FORMAT(2, 3);
// Reports with an error address line; ends the process on an error.
void CheckOrExitAt(int code, int errorAddress, const char* format, ...) CVM_PRINTF_FORMAT(3, 4);

// "Press enter to continue", then reads one character (returns at end of input).
void PromptEnter();
// The prompt shown before a check ends the process.
void PromptBeforeExit();

// Sleeps; a negative time sleeps not at all.
void SleepMs(int milliseconds);
// Milliseconds of a monotonic clock since system start, wrapping at 2^32.
std::uint32_t TickMs();

// "Could not read LABEL. Error was NAME (code)".
void ReportReadFailure(int code, const char* label);
// "NAME: value" read by register name, or the read failure line.
void ShowNamedValue(int handle, const char* name);
// "NAME: a.b.c.d" from a register holding an IPv4 number, or the read failure line.
// Ends the process if the library cannot convert the number.
void ShowNamedIPv4(int handle, const char* name);
// "LABEL: xx:xx:xx:xx:xx:xx:xx:xx" from the eight byte values at an address.
void ShowMacAt(int handle, const char* label, int address);
// "LABEL: value" read by address and data type, or the read failure line.
void ShowAddressValue(int handle, const char* label, int address, int dataType);

// Switches the library to continuous logging at the given level; ends the process on an error.
void StartContinuousLog(double level);
// The IPv4 number of dotted text; ends the process if the library rejects the text.
int ParseIPv4(const char* text);
// 1 when a and b differ by strictly less than tolerance either way, else 0 (NaN gives 0).
int WithinTolerance(double a, double b, double tolerance);

// Asks the library about an open handle and shows it; ends the process on an error.
void PrintDeviceInfoFromHandle(int handle);
// Device type, connection type, serial number, IP address on network
// connections, pipe (USB) or port, and the packet size limit, one line each.
void ShowDeviceInfo(int deviceType, int connectionType, int serialNumber, int ipAddress, int port,
                    int maxBytesPerPacket);

// Prints a raw packet: its 8 header bytes, then the L - 2 bytes of the frame
// area from byte 8 on, where L is header bytes 4 and 5 read big-endian.
// frameMode 1 prints one line per frame, any other mode one data line.
// The packet must hold at least 8 + max(L - 2, 0) bytes; nothing past that is read.
void DumpPacket(const unsigned char* packet, const char* label, int frameMode);
void DumpPacketFrames(const unsigned char* packet, const char* label);
void DumpPacketData(const unsigned char* packet, const char* label);
