/*
 * Reads values from a device through a handle the caller supplies and prints them to standard
 * output. The functions that read share one path: call the library, pass a nonzero code to
 * ReportReadFailure and return, or else print a labelled line. Failed conversions, log settings
 * and handle queries go to CheckOrExit or CheckOrExitAt instead, which end the process on an error
 * but return on a warning. Values meant as integers pass through LowBits32 before they are
 * formatted.
 */
#include "device/Helpers.h"

#include "device/HandleInfo.h"
#include "device/IpAddress.h"
#include "device/Printer.h"
#include "device/TypeNames.h"

#include <CorvaneM.h>

#include <cstdio>

namespace {

// printf's %s must not see a null pointer.
const char* Text(const char* text)
{
    return text != nullptr ? text : "";
}

// The library hands integers back as doubles. Truncating toward zero through
// a 64-bit integer and keeping the low 32 bits is defined for every finite
// value in range; NaN, infinities and values outside int64 give 0 rather
// than an undefined conversion.
std::uint32_t LowBits32(double value)
{
    constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63
    // The range test is negated because comparisons with NaN are false, so NaN lands here too. The
    // upper bound is strict since 2^63 itself does not fit in int64.
    if (!(value >= -kInt64Limit && value < kInt64Limit)) {
        return 0;
    }
    const auto whole = static_cast<std::int64_t>(value);
    // The cast through uint64 keeps the bit pattern of negative values: -1073741291.0 becomes
    // 3221226005, the number for 192.0.2.21.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

}  // namespace

void ReportReadFailure(int code, const char* label)
{
    // ErrorName returns a temporary string that lives until printf is done, so its c_str() is
    // valid for this call and no longer.
    std::printf("Could not read %s. Error was %s (%d)\n", Text(label), ErrorName(code).c_str(),
                code);
}

void ShowNamedValue(int handle, const char* name)
{
    double value = 0.0;
    const int code = CVM_eReadName(handle, name, &value);
    if (code != 0) {
        ReportReadFailure(code, name);
        return;
    }
    std::printf("%s: %f\n", Text(name), value);
}

void ShowAddressValue(int handle, const char* label, int address, int dataType)
{
    double value = 0.0;
    const int code = CVM_eReadAddress(handle, address, dataType, &value);
    if (code != 0) {
        ReportReadFailure(code, label);
        return;
    }
    std::printf("%s: %f\n", Text(label), value);
}

void ShowNamedIPv4(int handle, const char* name)
{
    double value = 0.0;
    const int code = CVM_eReadName(handle, name, &value);
    if (code != 0) {
        ReportReadFailure(code, name);
        return;
    }
    const IpConversion ip = ConvertIp(LowBits32(value));
    CheckOrExit(ip.code, "Converting ip from device to a string");
    std::printf("%s: %s\n", Text(name), ip.text.c_str());
}

void ShowMacAt(int handle, const char* label, int address)
{
    constexpr int kMacBytes = 8;
    const int addresses[] = {address};
    const int types[] = {CVM_BYTE};
    const int writes[] = {CVM_READ};
    const int counts[] = {kMacBytes};
    double values[kMacBytes] = {};
    int errorAddress = -2;
    const int code =
        CVM_eAddresses(handle, 1, addresses, types, writes, counts, values, &errorAddress);
    if (code != 0) {
        ReportReadFailure(code, label);
        return;
    }
    std::printf("%s: ", Text(label));
    for (int i = 0; i < kMacBytes; ++i) {
        // The separator is part of the format: the first seven bytes end in a colon, the eighth in
        // a newline.
        std::printf(i + 1 < kMacBytes ? "%02x:" : "%02x\n",
                    static_cast<unsigned int>(LowBits32(values[i])));
    }
}

void StartContinuousLog(double level)
{
    CheckOrExit(CVM_WriteLibraryConfigS(CVM_LOG_MODE, CVM_LOG_MODE_CONTINUOUS),
                "Setting log mode to continuous");
    CheckOrExit(CVM_WriteLibraryConfigS(CVM_LOG_LEVEL, level), "Setting log level");
}

int ParseIPv4(const char* text)
{
    unsigned int number = 0;
    const int code = CVM_IPToNumber(text, &number);
    CheckOrExit(code, "CVM_IPToNumber - %s", Text(text));
    return static_cast<int>(number);
}

int WithinTolerance(double a, double b, double tolerance)
{
    // Both differences must be strictly below the tolerance, so 5.0 and 5.5 with a tolerance of
    // 0.5 give 0. A tolerance of 0 rejects even equal values, and NaN gives 0 as well.
    return (a - b < tolerance && b - a < tolerance) ? 1 : 0;
}

void PrintDeviceInfoFromHandle(int handle)
{
    HandleInfo info;
    const int code = QueryHandleInfo(handle, info);
    // A negative address such as -2 keeps the address line out of the report.
    CheckOrExitAt(code, -2, "PrintDeviceInfoFromHandle (CVM_GetHandleInfo)");
    ShowDeviceInfo(info.deviceType, info.connectionType, info.serialNumber, info.ipAddress,
                   info.port, info.maxBytesPerPacket);
}

void ShowDeviceInfo(int deviceType, int connectionType, int serialNumber, int ipAddress, int port,
                    int maxBytesPerPacket)
{
    std::printf("deviceType: %s\n", DeviceTypeName(deviceType));
    std::printf("connectionType: %s\n", ConnectionTypeName(connectionType));
    std::printf("serialNumber: %d\n", serialNumber);
    if (IsNetworkConnection(connectionType)) {
        std::printf("IP address: %s\n", IpText(static_cast<unsigned int>(ipAddress)).c_str());
    }
    std::printf(connectionType == CVM_ctUSB ? "pipe: %d\n" : "port: %d\n", port);
    std::printf(
        "The maximum number of bytes you can send to or receive from this device in one "
        "packet is %d bytes.\n",
        maxBytesPerPacket);
}
