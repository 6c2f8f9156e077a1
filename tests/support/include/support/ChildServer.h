// A server program run as a child process for the length of a test.
#pragma once

#include "support/Process.h"
#include "support/TempFolder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Starts argv and waits until it prints a line ending in "port N" on its
// standard output (or "port PATH", for a server on a serial line: Port() 0) (its standard error is
// this process's). The destructor stops it (SIGTERM, then SIGKILL) and reaps it, so no test leaves
// a server behind. A simulated device it serves keeps its state in a fresh folder of its own
// (CVM_SIM_STATE_DIR), removed with it: `stateSubfolder` in a fresh folder when given (made by the
// library at its first write), so that a test can move what lies above it.
class ChildServer {
public:
    explicit ChildServer(const std::vector<std::string>& argv,
                         std::chrono::milliseconds startTimeout = std::chrono::seconds(15),
                         const std::string& stateSubfolder = {});
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    int Port() const { return port_; }
    pid_t Pid() const { return child_.Pid(); }
    // The line that gave the port.
    const std::string& ReadyLine() const { return readyLine_; }
    // The CVM_SIM_STATE_DIR the child runs with.
    const std::string& StateFolder() const { return stateFolder_; }
    // Sends one line to the child's standard input and returns the line it answers.
    std::string SendCommand(const std::string& line);
    // The test Modbus server's own commands: set holding registers from
    // address on ("ok" when done), and get count of them.
    std::string SetWords(int address, const std::vector<std::uint16_t>& words);
    std::vector<std::uint16_t> GetWords(int address, std::size_t count);
    // Closes its input, sends SIGTERM and waits, then kills it: the exit
    // status, or -1 when a signal ended it or it was stopped before.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    std::string ReadLine(std::chrono::steady_clock::time_point deadline);

    TempFolder state_{"cvm-server-state"};
    std::string stateFolder_;
    Child child_;
    std::string pending_;
    int port_ = 0;
    std::string readyLine_;
};

// A loopback TCP port nothing listens on (bound, then released).
int UnusedPort();

// A listening socket whose accept queue is full, so a further connect is
// never answered: it stands in for a device that cannot be reached.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    int Port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> queued_;
    int port_ = 0;
};

}  // namespace support
