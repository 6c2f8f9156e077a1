// Runs write-name or read-name as a user would, against the stand-in library.
#pragma once

#include "support/Process.h"

#include <map>
#include <string>
#include <vector>

namespace e2e {

extern const std::string kWriteName;
extern const std::string kReadName;

struct ProgramRun {
    std::string out;   // standard output alone
    std::string err;   // standard error alone
    std::string both;  // both through one pipe, as a terminal shows them
    int status = -1;
};

// Runs the program twice: once with the streams apart, once merged. Codes to
// force in the stand-in go in `faults` ("CVM_OpenS=1003,...").
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& faults = "");

}  // namespace e2e
