// A fake of the device library for tests: records every call with its
// arguments and answers with the codes and values a test sets.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fake {

struct HandleInfo {
    int deviceType = 7;
    int connectionType = 1;
    int serialNumber = 470010001;
    int ipAddress = 0;
    int port = 1;
    int maxBytesPerPacket = 64;
};

struct Library {
    // Code each function returns, by function name; 0 when absent.
    std::map<std::string, int> codes;
    // Handle CVM_OpenS writes on success.
    int openedHandle = 1;
    // Value CVM_eReadName and CVM_eReadAddress write on success.
    double readValue = 0.0;
    HandleInfo info;
    // Text CVM_NumberToIP writes, whatever its code; nothing when writeIpText is false.
    std::string ipText = "192.0.2.21";
    bool writeIpText = true;
    // Values CVM_eAddresses writes into a read frame, in order (then zeros).
    std::vector<double> addressValues;
    // Number CVM_IPToNumber writes.
    unsigned int ipNumber = 0;
    // Every call, spelled with its arguments ("CVM_Close(1)").
    std::vector<std::string> calls;
    // Also print each call but CVM_ErrorToString as a line "fake: CALL" on
    // standard output (printf) when it is made, for tests whose process ends
    // before they can look at `calls`.
    bool printCalls = false;
};

Library& State();
void Reset();

// Calls other than CVM_ErrorToString, which the reporting code makes freely.
std::vector<std::string> DeviceCalls();

// The name the fake gives a code: "NAME_OF_<code>".
std::string ErrorNameOf(int code);

}  // namespace fake
