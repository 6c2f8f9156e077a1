// Runs programs as child processes: to completion, collecting what they print
// and their status (RunProcess), or started and left running, talked to through
// pipes and stopped by the test (Child).
#pragma once

#include <sys/types.h>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct ProcessResult {
    std::string out;  // standard output alone
    std::string err;  // standard error alone
    int status = -1;  // exit status, or 128 + signal number
    bool timedOut = false;
};

struct ProcessOptions {
    // Set in the child's environment on top of this process's (empty value: unset).
    std::map<std::string, std::string> environment;
    // Set in the child's environment with an empty value, which `environment`
    // cannot say.
    std::vector<std::string> setEmpty;
    // Send standard error into the standard output pipe, so `out` holds both
    // in the order a terminal would show them.
    bool mergeErrIntoOut = false;
    std::string stdinText;
    // Standard output goes to this file (such as /dev/full) instead of `out`.
    std::string stdoutFile;
    // Standard output is a pipe whose reading end is closed before the child starts.
    bool stdoutReaderClosed = false;
    std::chrono::milliseconds timeout{10000};
};

// argv[0] is looked up on this process's PATH when it has no slash. The
// child starts with SIGPIPE's default action, as a shell starts programs.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A file descriptor owned by one object, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept;
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return fd_; }
    void Reset() noexcept;

private:
    int fd_ = -1;
};

// Where a started child's standard output goes.
enum class ChildOut {
    Pipe,          // a pipe this process reads (Child::OutFd)
    Inherited,     // this process's own standard output
    File,          // ChildOptions::outFile, such as /dev/full
    ReaderClosed,  // a pipe whose reading end is closed before the child starts
};

// Where a started child's standard error goes.
enum class ChildErr {
    Inherited,  // this process's own standard error
    Pipe,       // a pipe of its own (Child::ErrFd)
    IntoOut,    // wherever standard output goes, in the order the child writes
};

struct ChildOptions {
    // Set in the child's environment on top of this process's (empty value: unset).
    std::map<std::string, std::string> environment;
    // Set with an empty value, as ProcessOptions::setEmpty.
    std::vector<std::string> setEmpty;
    ChildOut out = ChildOut::Pipe;
    std::string outFile;
    ChildErr err = ChildErr::Inherited;
};

// A program started as a child process. Its standard input is a pipe this
// process writes; argv[0] is found as RunProcess finds it. The destructor
// kills a child still running and reaps it, so none outlives its test.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }

    // Writes all of `text` to the child's standard input: false when it
    // cannot, such as once the child has closed it or ended. A closed reader
    // does not raise SIGPIPE in this process.
    bool WriteIn(const std::string& text);
    // Closes the child's standard input, so it reads end of file.
    void CloseIn();
    // Reading ends of the standard output and error pipes: -1 for a stream
    // that has no pipe this process reads.
    int OutFd() const { return out_.Get(); }
    int ErrFd() const { return err_.Get(); }

    // Signals the child; nothing once it has been reaped, whose pid may be another's.
    void Terminate();  // SIGTERM
    void Kill();       // SIGKILL

    // Waits up to `limit` for the child to end and reaps it: its status (exit
    // status, or 128 + signal number), or nothing while it still runs.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    // Waits as long as it takes.
    int Wait();
    // Whether it has ended and been reaped, and whether a signal ended it.
    bool Ended() const { return status_.has_value(); }
    bool Signalled() const { return signalled_; }

private:
    void Release() noexcept;
    void Reaped(int waitStatus);

    pid_t pid_ = -1;
    Fd in_;
    Fd out_;
    Fd err_;
    Fd ended_;  // a pidfd of the child, where the kernel has them
    std::optional<int> status_;
    bool signalled_ = false;
};

}  // namespace support
