// Which write-name and read-name a suite runs, and how: those built beside
// it, or others named in the environment (the Windows .exe files, run under
// wine), so the same cases hold both builds to the same lines and statuses.
//
//   CVM_E2E_WRITE_NAME, CVM_E2E_READ_NAME  the programs to run instead
//   CVM_E2E_WRAPPER  words put in front of each run (scripts/wine-run.sh)
//   CVM_E2E_WINE     set: Windows programs; \r\n line ends are read as \n
//                    and statuses are expected as wine reports them
//   CVM_E2E_START_ALLOWANCE_MS  how much longer a run may take to start and
//                    end than a native program's (the i686 ones under qemu)
#pragma once

#include "support/Process.h"

#include <chrono>
#include <string>
#include <vector>

namespace support {

// The program named in `variable`, or `built` when it is unset or empty.
std::string ProgramUnderTest(const char* variable, const char* built);

// The command line that runs `argv`: CVM_E2E_WRAPPER's words first.
std::vector<std::string> Wrapped(const std::vector<std::string>& argv);

bool UnderWine();

// CVM_E2E_START_ALLOWANCE_MS, 0 when unset: added to the bounds cases put on
// how long a run takes, which are about the program's waits, not its start.
std::chrono::milliseconds StartAllowance();

// Text a Windows program wrote, with \r\n read as \n.
std::string UnixLineEnds(const std::string& text);

// The status this process sees for a program that ends with `code` as its
// full exit code. A POSIX status keeps 8 bits: the programs exit 255 for
// codes outside 0-255. Windows keeps the full code, and wine hands Linux its
// low 8 bits, except that a nonzero code whose low byte is 0 becomes 1
// (256 -> 1, 1003 -> 235, -1 -> 255).
int ExpectedStatus(int code);

// The path a Windows program under wine is given for the Linux `path`:
// wine maps / to drive Z: (/tmp/x.bat is Z:\tmp\x.bat).
std::string WindowsPath(const std::string& path);

// Under wine: the exit code a Windows user's batch file sees as
// %ERRORLEVEL% after running `argv` (a program and plain words: no quotes,
// %, &, |, <, > or ^), in full: 1003 where wine hands this process 235.
// Throws std::logic_error when not under wine, std::runtime_error when the
// batch file did not run to its end.
int WindowsErrorLevel(const std::vector<std::string>& argv, const ProcessOptions& options);

// The name a program under test opens the serial port `path` (a
// pseudo-terminal of the test's) by: the path itself, or under wine a COM
// port whose dosdevices/comN link (in $WINEPREFIX) points at it, removed
// with this object.
class PortUnderTest {
public:
    explicit PortUnderTest(const std::string& path);
    ~PortUnderTest();
    PortUnderTest(const PortUnderTest&) = delete;
    PortUnderTest& operator=(const PortUnderTest&) = delete;

    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::string link_;  // empty when not under wine
};

// RunProcess on the wrapped command line, the output's line ends read as a
// Linux program's.
ProcessResult RunProgramUnderTest(const std::vector<std::string>& argv,
                                  const ProcessOptions& options);

// The stand-in's settings a test starts from: no forced faults, no RS-485,
// `timeoutMs` for each device's replies and, if given, the state folder; a
// run is killed after 30 seconds (timedOut).
ProcessOptions ToolOptions(int timeoutMs, const std::string& stateFolder = "");

// A program under test run with ToolOptions.
ProcessResult RunToolUnderTest(const std::vector<std::string>& argv, int timeoutMs,
                               const std::string& stateFolder = "");

}  // namespace support
