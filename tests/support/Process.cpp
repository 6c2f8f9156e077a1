/*
 * Starts child processes, connects their standard streams and collects how they end. A Child owns
 * the process and the parent's pipe ends: it is started by fork and exec, fed and read through
 * those ends, and reaped exactly once, after which the saved status answers further waits. That
 * status also guards signals, since a reaped process id may belong to another process. RunProcess
 * builds on it for a complete run: it writes the input, drains both outputs together under one
 * deadline, then waits or kills.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace support {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it has to follow the failing call directly.
void Check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

struct Pipe {
    Fd read;
    Fd write;
};

Pipe MakePipe()
{
    int fds[2];
    // Close-on-exec keeps the original ends out of the child, which would otherwise hold the write
    // end of its own input and never see it end.
    Check(pipe2(fds, O_CLOEXEC) == 0, "pipe");
    return {Fd(fds[0]), Fd(fds[1])};
}

// This process's environment with `changes` made: a name with an empty value
// is left out, unless it is among `setEmpty`.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& changes,
                                          const std::vector<std::string>& setEmpty)
{
    const auto changed = [&](const std::string& name) {
        return changes.count(name) != 0 ||
               std::find(setEmpty.begin(), setEmpty.end(), name) != setEmpty.end();
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Inherited entries that will be changed are dropped first, so no name appears twice.
        if (!changed(text.substr(0, text.find('=')))) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            environment.push_back(name + "=" + value);
        }
    }
    for (const auto& name : setEmpty) {
        if (changes.count(name) == 0) {
            environment.push_back(name + "=");
        }
    }
    return environment;
}

// The pointers borrow from `words`, which must stay alive and unchanged while they are used; the
// closing null marks the end for exec.
std::vector<char*> Pointers(const std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (const auto& word : words) {
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: `fd` becomes `target`, kept open across exec.
bool MoveTo(int fd, int target)
{
    // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
    // cleared by hand.
    if (fd == target) {
        return fcntl(fd, F_SETFD, 0) == 0;
    }
    return dup2(fd, target) == target;
}

}  // namespace

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Without this check a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void Fd::Reset() noexcept
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options)
{
    if (argv.empty()) {
        throw std::invalid_argument("no program to run");
    }
    // Everything the child needs is made here: between fork and exec it only
    // moves descriptors, so nothing there allocates.
    const std::vector<std::string> environment =
        ChildEnvironment(options.environment, options.setEmpty);
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> envp = Pointers(environment);
    const char* outFile = options.out == ChildOut::File ? options.outFile.c_str() : nullptr;

    Pipe in = MakePipe();
    Pipe out;
    if (options.out == ChildOut::Pipe || options.out == ChildOut::ReaderClosed) {
        out = MakePipe();
    }
    // Nobody will read it then; an unread pipe would only collect nothing,
    // while a closed one makes the child's writes fail.
    if (options.out == ChildOut::ReaderClosed) {
        out.read.Reset();
    }
    Pipe err;
    if (options.err == ChildErr::Pipe) {
        err = MakePipe();
    }

    const pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        // A shell starts programs with the default action; this process may ignore SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        bool ready = MoveTo(in.read.Get(), STDIN_FILENO);
        if (outFile != nullptr) {
            // Opened without O_CREAT or O_TRUNC: the file must exist already, and its content is
            // not cut first.
            const int file = open(outFile, O_WRONLY | O_CLOEXEC);
            ready = ready && file >= 0 && MoveTo(file, STDOUT_FILENO);
        } else if (out.write.Get() >= 0) {
            ready = ready && MoveTo(out.write.Get(), STDOUT_FILENO);
        }
        // Comes after standard output has been moved, as IntoOut copies whatever descriptor 1 is
        // by now.
        if (options.err == ChildErr::IntoOut) {
            ready = ready && MoveTo(STDOUT_FILENO, STDERR_FILENO);
        } else if (options.err == ChildErr::Pipe) {
            ready = ready && MoveTo(err.write.Get(), STDERR_FILENO);
        }
        if (!ready) {
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run and be flushed twice. Status 126 means the streams could not be set
            // up, 127 below that exec failed; neither throws in the parent.
            _exit(126);
        }
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
#ifdef SYS_pidfd_open
    // Should the call fail, the -1 leaves `ended_` empty and WaitFor falls back to napping.
    ended_ = Fd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
#endif
    // Only the parent's ends are kept. The child's ends close when this constructor returns; an
    // open copy of its write end would keep the reader from ever seeing the end of output.
    in_ = std::move(in.write);
    out_ = std::move(out.read);
    err_ = std::move(err.read);
}

Child::~Child()
{
    Release();
}

// The source is left with pid -1, so its destructor neither kills nor waits for the child that
// moved.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      ended_(std::move(other.ended_)),
      status_(std::exchange(other.status_, std::nullopt)),
      signalled_(other.signalled_)
{
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        // The child held so far is killed and reaped before the other one takes its place.
        Release();
        pid_ = std::exchange(other.pid_, -1);
        in_ = std::move(other.in_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        ended_ = std::move(other.ended_);
        status_ = std::exchange(other.status_, std::nullopt);
        signalled_ = other.signalled_;
    }
    return *this;
}

void Child::Release() noexcept
{
    in_.Reset();
    out_.Reset();
    err_.Reset();
    ended_.Reset();
    // A saved status means the child was reaped and its id may be in use again, so it must not be
    // signalled. One not yet reaped is killed and waited for, which leaves no zombie.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

bool Child::WriteIn(const std::string& text)
{
    if (in_.Get() < 0) {
        return false;
    }
    // A reader that is gone makes the write fail with EPIPE; the SIGPIPE it
    // also raises is held back and taken here, never delivered.
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was waiting before this call is not ours, and must not be swallowed below.
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    std::size_t written = 0;
    bool broken = false;
    while (written < text.size()) {
        // A pipe may take only part of the text, so each round continues after the bytes already
        // written.
        const ssize_t wrote = write(in_.Get(), text.data() + written, text.size() - written);
        if (wrote > 0) {
            written += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
            continue;
        } else {
            broken = wrote < 0 && errno == EPIPE;
            break;
        }
    }
    if (broken && !alreadyPending) {
        // A zero timeout takes the signal if it is there and returns at once if not.
        const timespec now{};
        while (sigtimedwait(&pipeOnly, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written == text.size();
}

void Child::CloseIn()
{
    in_.Reset();
}

void Child::Terminate()
{
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGTERM);
    }
}

void Child::Kill()
{
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
    }
}

void Child::Reaped(int waitStatus)
{
    signalled_ = WIFSIGNALED(waitStatus);
    // SIGTERM, 15, gives 143 and a plain `exit 3` gives 3. A program can also exit with 143
    // itself, and only `signalled_` tells the two apart.
    status_ = signalled_ ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

// Gives nothing while the child still runs. The child is checked before the clock, so even a limit
// of zero notices one that has already ended.
std::optional<int> Child::WaitFor(std::chrono::milliseconds limit)
{
    if (status_ || pid_ <= 0) {
        return status_;
    }
    const auto deadline = Clock::now() + limit;
    // Without a pidfd, short naps at first: most children waited for are ending already.
    std::chrono::milliseconds nap{1};
    for (;;) {
        int waitStatus = 0;
        const pid_t done = waitpid(pid_, &waitStatus, WNOHANG);
        if (done == pid_) {
            Reaped(waitStatus);
            return status_;
        }
        Check(done == 0 || errno == EINTR, "waitpid");
        const auto now = Clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        if (ended_.Get() >= 0) {
            // Readable once the child has ended; rounded up, so the deadline has passed on waking.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            pollfd p{ended_.Get(), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        } else {
            // Naps grow 1, 2, 4, 8 and then 10 ms, each cut to the time left so the deadline is
            // not overslept.
            std::this_thread::sleep_for(std::min<Clock::duration>(nap, deadline - now));
            nap = std::min(nap * 2, std::chrono::milliseconds(10));
        }
    }
}

int Child::Wait()
{
    if (status_ || pid_ <= 0) {
        // -1 stands for an object that holds no child, such as one moved from.
        return status_.value_or(-1);
    }
    int waitStatus = 0;
    pid_t done;
    while ((done = waitpid(pid_, &waitStatus, 0)) < 0 && errno == EINTR) {
    }
    Check(done == pid_, "waitpid");
    Reaped(waitStatus);
    return *status_;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    // One deadline, set before the start, covers the whole run, not each step.
    const auto deadline = Clock::now() + options.timeout;
    ChildOptions childOptions;
    childOptions.environment = options.environment;
    childOptions.setEmpty = options.setEmpty;
    if (!options.stdoutFile.empty()) {
        childOptions.out = ChildOut::File;
        childOptions.outFile = options.stdoutFile;
    } else if (options.stdoutReaderClosed) {
        childOptions.out = ChildOut::ReaderClosed;
    }
    childOptions.err = options.mergeErrIntoOut ? ChildErr::IntoOut : ChildErr::Pipe;
    Child child(argv, childOptions);
    if (!options.stdinText.empty()) {
        child.WriteIn(options.stdinText);
    }
    // Closed even when there was no text: a program reading to the end of its input would
    // otherwise wait until the timeout.
    child.CloseIn();

    ProcessResult result;
    const auto left = [&deadline] {
        // Never negative, since poll would take that as no limit at all.
        return std::max(
            std::chrono::milliseconds(0),
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    };
    // poll passes over a negative descriptor: a stream this process does not read.
    pollfd fds[2] = {{child.OutFd(), POLLIN, 0}, {child.ErrFd(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the streams still to be read; the loop ends when both have ended or time runs out.
    int open = (fds[0].fd >= 0 ? 1 : 0) + (fds[1].fd >= 0 ? 1 : 0);
    while (open > 0 && !result.timedOut) {
        const auto wait = left();
        if (wait.count() == 0) {
            result.timedOut = true;
            break;
        }
        const int ready = poll(fds, 2, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        Check(ready >= 0, "poll");
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well: data may still be in the pipe, and only a read that
            // returns 0 proves the end.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[65536];
                const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                } else if (!(got < 0 && errno == EINTR)) {
                    // Ends polling of this stream; left in place, its hang-up would wake poll
                    // again and again.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // A child can close its streams and go on running.
    if (!result.timedOut && !child.WaitFor(left())) {
        result.timedOut = true;
    }
    if (result.timedOut) {
        // Output collected so far is kept, and the Wait below then normally reports 137, which is
        // 128 plus SIGKILL.
        child.Kill();
    }
    result.status = child.Wait();
    return result;
}

}  // namespace support
