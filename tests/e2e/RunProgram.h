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

// The state folder of the running test: each test gets a fresh empty one,
// removed when it ends, so runs never touch the user's own simulated devices
// and tests never see each other's values.
const std::string& StateFolder();

// Runs the program twice: once with the streams apart, once merged, both with
// the test's state folder. Codes to force in the stand-in go in `faults`
// ("CVM_OpenS=1003,..."); `environment` sets (or, empty, unsets) more
// variables, the state folder's among them.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& faults = "",
                      const std::map<std::string, std::string>& environment = {});

}  // namespace e2e
