/*
 * Stands in for the device library: each C function spells its call and arguments into one shared
 * Library object, then returns the code a test stored there under the function's name. Outputs
 * come from the same object, and most are written only when that code is 0, so a caller's
 * variables keep their old contents after a failure. The text functions differ and can fill their
 * buffers whatever the code. The object lives as long as the process, so codes and recorded calls
 * carry over from one test to the next unless Reset() is called between them.
 */
#include "fake/FakeCorvaneM.h"

#include <CorvaneM.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace fake {

// The object is built at the first call, so it is ready even for code that runs during static
// initialisation.
Library& State()
{
    static Library library;
    return library;
}

void Reset()
{
    // Assigning a fresh Library restores the defaults written in the struct. The object keeps its
    // address, so a reference from State() stays valid, but references into its calls or codes do
    // not.
    State() = Library{};
}

std::vector<std::string> DeviceCalls()
{
    std::vector<std::string> calls;
    for (const auto& call : State().calls) {
        // rfind with start position 0 can match only at index 0, which makes this a test for a
        // prefix.
        if (call.rfind("CVM_ErrorToString", 0) != 0) {
            calls.push_back(call);
        }
    }
    return calls;
}

std::string ErrorNameOf(int code)
{
    return "NAME_OF_" + std::to_string(code);
}

namespace {

std::string Text(const char* text)
{
    // Building a std::string from a null pointer is undefined, so null is spelled out as text.
    return text != nullptr ? text : "(null)";
}

std::string Number(double value)
{
    char text[64];
    // Seventeen significant digits tell any two doubles apart: 2.5 is recorded as "2.5", but 0.1
    // as "0.10000000000000001", which expected strings must match.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The call is stored before the code is looked up, so failing calls are recorded too. A code
// applies to every call of its function until the test changes it.
int Record(const std::string& function, const std::string& arguments)
{
    State().calls.push_back(function + "(" + arguments + ")");
    if (State().printCalls && function != "CVM_ErrorToString") {
        std::printf("fake: %s\n", State().calls.back().c_str());
    }
    const auto found = State().codes.find(function);
    return found != State().codes.end() ? found->second : 0;
}

}  // namespace
}  // namespace fake

using fake::Number;
using fake::Record;
using fake::State;
using fake::Text;

extern "C" {

int CVM_CALL CVM_OpenS(const char* deviceType, const char* connectionType, const char* identifier,
                       int* handle)
{
    const int code = Record(
        "CVM_OpenS", Text(deviceType) + ", " + Text(connectionType) + ", " + Text(identifier));
    if (code == 0) {
        *handle = State().openedHandle;
    }
    return code;
}

int CVM_CALL CVM_Close(int handle)
{
    return Record("CVM_Close", std::to_string(handle));
}

int CVM_CALL CVM_CloseAll(void)
{
    return Record("CVM_CloseAll", "");
}

int CVM_CALL CVM_eWriteName(int handle, const char* name, double value)
{
    return Record("CVM_eWriteName",
                  std::to_string(handle) + ", " + Text(name) + ", " + Number(value));
}

int CVM_CALL CVM_eReadName(int handle, const char* name, double* value)
{
    const int code = Record("CVM_eReadName", std::to_string(handle) + ", " + Text(name));
    if (code == 0) {
        *value = State().readValue;
    }
    return code;
}

int CVM_CALL CVM_eReadAddress(int handle, int address, int type, double* value)
{
    const int code =
        Record("CVM_eReadAddress", std::to_string(handle) + ", " + std::to_string(address) + ", " +
                                       std::to_string(type));
    if (code == 0) {
        *value = State().readValue;
    }
    return code;
}

int CVM_CALL CVM_eAddresses(int handle, int numFrames, const int* addresses, const int* types,
                            const int* writes, const int* numValues, double* values,
                            int* errorAddress)
{
    // Handle 1 with one frame of address 1000, type 3, write flag 1 and count 2, and an error
    // address of -1, is recorded as "1, 1, {1000, 3, 1, 2}, errorAddress=-1". The values to write
    // are not recorded, and *errorAddress is read, so the caller must have set it.
    std::ostringstream arguments;
    arguments << handle << ", " << numFrames;
    for (int frame = 0; frame < numFrames; ++frame) {
        arguments << ", {" << addresses[frame] << ", " << types[frame] << ", " << writes[frame]
                  << ", " << numValues[frame] << "}";
    }
    arguments << ", errorAddress=" << *errorAddress;
    const int code = Record("CVM_eAddresses", arguments.str());
    if (code == 0) {
        // The index runs over all frames and also advances past written values, so addressValues
        // lines up with positions in values. After a write frame of one value, a read frame of two
        // gets addressValues[1] and [2].
        std::size_t next = 0;
        for (int frame = 0; frame < numFrames; ++frame) {
            for (int i = 0; i < numValues[frame]; ++i, ++next) {
                if (writes[frame] == CVM_READ) {
                    values[next] =
                        next < State().addressValues.size() ? State().addressValues[next] : 0.0;
                }
            }
        }
    }
    return code;
}

int CVM_CALL CVM_GetHandleInfo(int handle, int* deviceType, int* connectionType, int* serialNumber,
                               int* ipAddress, int* port, int* maxBytesPerPacket)
{
    const int code = Record("CVM_GetHandleInfo", std::to_string(handle));
    if (code == 0) {
        const auto& info = State().info;
        *deviceType = info.deviceType;
        *connectionType = info.connectionType;
        *serialNumber = info.serialNumber;
        *ipAddress = info.ipAddress;
        *port = info.port;
        *maxBytesPerPacket = info.maxBytesPerPacket;
    }
    return code;
}

int CVM_CALL CVM_ErrorToString(int errorCode, char* errorString)
{
    const int code = Record("CVM_ErrorToString", std::to_string(errorCode));
    // Written even when a code is set for this function. The caller's buffer must hold
    // CVM_ERROR_STRING_SIZE bytes, and longer text is cut to fit.
    std::snprintf(errorString, CVM_ERROR_STRING_SIZE, "%s", fake::ErrorNameOf(errorCode).c_str());
    return code;
}

int CVM_CALL CVM_NumberToIP(unsigned int number, char* ipv4String)
{
    const int code = Record("CVM_NumberToIP", std::to_string(number));
    if (State().writeIpText) {
        std::snprintf(ipv4String, CVM_IPv4_STRING_SIZE, "%s", State().ipText.c_str());
    }
    return code;
}

int CVM_CALL CVM_IPToNumber(const char* ipv4String, unsigned int* number)
{
    const int code = Record("CVM_IPToNumber", Text(ipv4String));
    if (code == 0) {
        *number = State().ipNumber;
    }
    return code;
}

int CVM_CALL CVM_WriteLibraryConfigS(const char* parameter, double value)
{
    return Record("CVM_WriteLibraryConfigS", Text(parameter) + ", " + Number(value));
}

}  // extern "C"
