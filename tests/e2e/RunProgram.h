// Runs write-name or read-name as a user would, against the stand-in library.
#pragma once

#include "support/Process.h"

#include <map>
#include <string>
#include <vector>

namespace e2e {

// The programs run: the ones built next to this suite, or those named in
// CVM_E2E_WRITE_NAME and CVM_E2E_READ_NAME (the Windows .exe files, say).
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

// The command line that runs the program: CVM_E2E_WRAPPER's words first.
std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& arguments);

// Runs the program twice: once with the streams apart, once merged, both with
// the test's state folder. Codes to force in the stand-in go in `faults`
// ("CVM_OpenS=1003,..."); `environment` sets (or, empty, unsets) more
// variables, the state folder's among them.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& faults = "",
                      const std::map<std::string, std::string>& environment = {});

// With CVM_E2E_WINE set, the programs are Windows ones run under wine (put
// scripts/wine-run.sh in CVM_E2E_WRAPPER): their \r\n line ends are read as
// \n, and the two functions below answer as wine does.
bool UnderWine();

// The path the program sees as its argv[0], which its usage line shows.
std::string NameSeenBy(const std::string& program);

// The status this process sees for a program that ends with `code` as its
// full exit code. A POSIX status keeps 8 bits: the programs exit 255 for
// codes outside 0-255. Windows keeps the full code, and wine hands Linux its
// low 8 bits, except that a nonzero code whose low byte is 0 becomes 1
// (256 -> 1, 1003 -> 235, -1 -> 255).
int ExpectedStatus(int code);

}  // namespace e2e
