// The exported C functions: argument checks, forced faults and the C
// boundary. The work happens in Library.
#include "CorvaneM.h"

#include "ConfigKeys.h"
#include "ErrorNames.h"
#include "FaultInjection.h"
#include "OpenArguments.h"
#include "ProcessLibrary.h"
#include "StatusCode.h"
#include "corvane_sim/ErrorCodes.h"
#include "library/Library.h"
#include "text/IPv4.h"

#include <cstring>
#include <string>
#include <vector>

namespace cs = corvane_sim;

namespace {

// No exception may cross into C callers. `function` is the caller's
// __func__: CVM_SIM_FAULTS names functions as they are exported.
template <typename Work>
int Guarded(const char* function, Work&& work) noexcept
{
    // The fault lookup sits inside the try too, since an exception leaving a noexcept function
    // would end the process. A forced code returns before the work runs, so not even the arguments
    // are checked.
    try {
        if (const auto forced = cs::ForcedCode(function)) {
            return *forced;
        }
        return work();
    } catch (...) {
        return cs::CVM_INTERNAL_ERROR;
    }
}

void CopyText(const std::string& text, char* out, std::size_t size)
{
    // Text that does not fit is cut to leave room for the terminator: with size 4, "abc" is copied
    // whole and "abcd" becomes "abc". The size must be at least 1, because size - 1 would wrap at
    // 0.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

int CVM_CALL CVM_OpenS(const char* deviceType, const char* connectionType, const char* identifier,
                       int* handle)
{
    // __func__ is passed from out here because inside the lambda it would name the lambda's own
    // call operator, and no forced fault would match.
    return Guarded(__func__, [&]() -> int {
        if (!deviceType || !connectionType || !identifier || !handle) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        return cs::CodeOf(
            cs::OpenNamed(cs::ProcessLibrary(), deviceType, connectionType, identifier, *handle));
    });
}

int CVM_CALL CVM_Close(int handle)
{
    return Guarded(__func__,
                   [&]() -> int { return cs::CodeOf(cs::ProcessLibrary().Close(handle)); });
}

int CVM_CALL CVM_CloseAll(void)
{
    return Guarded(__func__, [&]() -> int { return cs::CodeOf(cs::ProcessLibrary().CloseAll()); });
}

int CVM_CALL CVM_eWriteName(int handle, const char* name, double value)
{
    return Guarded(__func__, [&]() -> int {
        if (!name) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        return cs::CodeOf(cs::ProcessLibrary().WriteName(handle, name, value));
    });
}

int CVM_CALL CVM_eReadName(int handle, const char* name, double* value)
{
    return Guarded(__func__, [&]() -> int {
        // The null checks must come before the call, which turns the value pointer into a
        // reference.
        if (!name || !value) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        return cs::CodeOf(cs::ProcessLibrary().ReadName(handle, name, *value));
    });
}

int CVM_CALL CVM_eReadAddress(int handle, int address, int type, double* value)
{
    return Guarded(__func__, [&]() -> int {
        if (!value) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        return cs::CodeOf(cs::ProcessLibrary().ReadAddress(handle, address, type, *value));
    });
}

int CVM_CALL CVM_eAddresses(int handle, int numFrames, const int* addresses, const int* types,
                            const int* writes, const int* numValues, double* values,
                            int* errorAddress)
{
    return Guarded(__func__, [&]() -> int {
        // Refusing counts below 1 also protects the reserve below, where a negative count would
        // convert to a huge size.
        if (numFrames < 1 || !addresses || !types || !writes || !numValues || !values ||
            !errorAddress) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        std::vector<cs::AddressFrame> frames;
        frames.reserve(static_cast<std::size_t>(numFrames));
        // Gathers the four parallel arrays into one record per frame. The caller must supply
        // numFrames entries in each of them, as the interface carries no array lengths.
        for (int i = 0; i < numFrames; ++i) {
            // Anything other than CVM_READ counts as a write.
            frames.push_back({addresses[i], types[i], writes[i] != CVM_READ, numValues[i]});
        }
        return cs::CodeOf(cs::ProcessLibrary().RunFrames(handle, frames, values, *errorAddress));
    });
}

int CVM_CALL CVM_GetHandleInfo(int handle, int* deviceType, int* connectionType, int* serialNumber,
                               int* ipAddress, int* port, int* maxBytesPerPacket)
{
    return Guarded(__func__, [&]() -> int {
        if (!deviceType || !connectionType || !serialNumber || !ipAddress || !port ||
            !maxBytesPerPacket) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        // The details go into a local first, so a failed lookup leaves all the caller's variables
        // untouched.
        cs::HandleInfo info{};
        if (const cs::Status status = cs::ProcessLibrary().GetHandleInfo(handle, info);
            status != cs::Status::Ok) {
            return cs::CodeOf(status);
        }
        // Numbered alike on both sides (OpenArguments.cpp checks it).
        *deviceType = static_cast<int>(info.deviceType);
        *connectionType = static_cast<int>(info.connectionType);
        *serialNumber = info.serialNumber;
        // The interface carries the address's 32 bits in an int.
        *ipAddress = static_cast<int>(info.ipAddress);
        *port = info.port;
        *maxBytesPerPacket = info.maxBytesPerPacket;
        return cs::CVM_NOERROR;
    });
}

int CVM_CALL CVM_ErrorToString(int errorCode, char* errorString)
{
    // A forced fault here still names the code, so callers' messages stay
    // readable while they test their handling of the return value.
    int rc = cs::CVM_NOERROR;
    // Guarded does not fit here: it would return a forced code before the text is written. The
    // forced code is kept in rc instead and returned after the copy.
    try {
        if (const auto forced = cs::ForcedCode(__func__)) {
            rc = *forced;
        }
        if (!errorString) {
            // With no buffer to fill, a forced code takes precedence over the argument error.
            return rc != cs::CVM_NOERROR ? rc : cs::CVM_INVALID_ARGUMENT;
        }
        // The caller's buffer must have room for CVM_ERROR_STRING_SIZE bytes, terminator included;
        // a longer name is cut.
        CopyText(cs::ErrorName(errorCode), errorString, CVM_ERROR_STRING_SIZE);
    } catch (...) {
        // This replaces even a forced code, because the text may not have been written.
        return cs::CVM_INTERNAL_ERROR;
    }
    return rc;
}

int CVM_CALL CVM_NumberToIP(unsigned int number, char* ipv4String)
{
    return Guarded(__func__, [&]() -> int {
        if (!ipv4String) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        // The size is the interface's constant, not something the caller passes, so a smaller
        // buffer would be overrun.
        CopyText(cs::FormatIPv4(number), ipv4String, CVM_IPv4_STRING_SIZE);
        return cs::CVM_NOERROR;
    });
}

int CVM_CALL CVM_IPToNumber(const char* ipv4String, unsigned int* number)
{
    return Guarded(__func__, [&]() -> int {
        if (!ipv4String || !number) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        const auto parsed = cs::ParseIPv4(ipv4String);
        // The number is assigned only after a successful parse, so text that is not an address
        // leaves the caller's variable as it was.
        if (!parsed) {
            return cs::CVM_INVALID_IP_TEXT;
        }
        *number = *parsed;
        return cs::CVM_NOERROR;
    });
}

int CVM_CALL CVM_WriteLibraryConfigS(const char* parameter, double value)
{
    return Guarded(__func__, [&]() -> int {
        if (!parameter) {
            return cs::CVM_INVALID_ARGUMENT;
        }
        const auto setting = cs::SettingNamed(parameter);
        // An unknown key returns here, before the library is asked for, and so has an error code
        // of its own, apart from whatever Configure reports about the value.
        if (!setting) {
            return cs::CVM_INVALID_CONFIG_KEY;
        }
        return cs::CodeOf(cs::ProcessLibrary().Configure(*setting, value));
    });
}
