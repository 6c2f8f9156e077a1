// The process runner every suite starts programs with: what a run collects
// and reports, and how a started child is talked to, waited for and stopped.
#include "support/Process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> Shell(const std::string& script)
{
    return {"/bin/sh", "-c", script};
}

// Sets SIGPIPE's action in this process for the length of a test.
class SigpipeAction {
public:
    explicit SigpipeAction(void (*action)(int)) : previous_(std::signal(SIGPIPE, action)) {}
    ~SigpipeAction() { std::signal(SIGPIPE, previous_); }
    // A copy would restore the earlier action a second time, possibly in the middle of another
    // test.
    SigpipeAction(const SigpipeAction&) = delete;
    SigpipeAction& operator=(const SigpipeAction&) = delete;

private:
    void (*previous_)(int);
};

// Variables this process has while a run case runs, for the child to keep or lose.
class ProcessEnvironment : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("CVM_PROCESS_TEST_KEPT", "kept", 1);
        setenv("CVM_PROCESS_TEST_GONE", "gone", 1);
    }
    void TearDown() override
    {
        unsetenv("CVM_PROCESS_TEST_KEPT");
        unsetenv("CVM_PROCESS_TEST_GONE");
    }
};

struct RunCase {
    const char* label;
    std::vector<std::string> argv;
    // Adjusts the options before the run; null keeps the defaults and the test's own timeout.
    std::function<void(support::ProcessOptions&)> setUp;
    std::string out;
    std::string err;
    int status;
    bool timedOut;
};

std::ostream& operator<<(std::ostream& os, const RunCase& c)
{
    return os << c.label;
}

std::string CaseName(const testing::TestParamInfo<RunCase>& info)
{
    return info.param.label;
}

// Uses WithParamInterface because ProcessEnvironment already brings testing::Test; TestWithParam
// would add it a second time.
class RunProcessTest : public ProcessEnvironment, public testing::WithParamInterface<RunCase> {};

const std::string kBothStreams = "echo one; echo two >&2; echo three";
// More than a pipe holds on each stream: a runner reading one stream to its
// end before the other would wait for ever.
const std::size_t kLarge = 300000;

}  // namespace

TEST_P(RunProcessTest, CollectsStreamsAndStatus)
{
    const auto& c = GetParam();
    support::ProcessOptions options;
    // Generous for cases that should finish by themselves; the timeout cases shorten it in
    // `setUp`.
    options.timeout = 20s;
    if (c.setUp) {
        c.setUp(options);
    }
    // The child starts with SIGPIPE's default action whatever this process does.
    const SigpipeAction ignored(SIG_IGN);
    const auto started = Clock::now();
    const auto result = support::RunProcess(c.argv, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.timedOut, c.timedOut);
    // The timeout cases sleep for 30 seconds, so a runner that let them finish would exceed this
    // bound.
    EXPECT_LT(Clock::now() - started, 10s) << "a timed-out child is not waited for";
}

// The less obvious cases: with standard output going to a file, the script reports its target over
// standard error, as nothing arrives in `out`. A missing program is an ordinary result with status
// 127, not an exception. The last case closes both streams at once, so the reading loop ends early
// and the timeout has to be noticed while waiting for the process.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunProcessTest,
    testing::Values(
        RunCase{"StreamsApart", Shell(kBothStreams), nullptr, "one\nthree\n", "two\n", 0, false},
        RunCase{"StreamsMergedInTheOrderWritten", Shell(kBothStreams),
                [](auto& o) { o.mergeErrIntoOut = true; }, "one\ntwo\nthree\n", "", 0, false},
        RunCase{"BothStreamsBeyondAPipeFull",
                Shell("head -c " + std::to_string(kLarge) + " /dev/zero >&2; head -c " +
                      std::to_string(kLarge) + " /dev/zero"),
                nullptr, std::string(kLarge, '\0'), std::string(kLarge, '\0'), 0, false},
        RunCase{"ExitStatus", Shell("echo bye; exit 7"), nullptr, "bye\n", "", 7, false},
        RunCase{"SignalIs128Plus", Shell("kill -TERM $$"), nullptr, "", "", 128 + SIGTERM, false},
        RunCase{
            "StandardInput", {"cat"}, [](auto& o) { o.stdinText = "a\nb"; }, "a\nb", "", 0, false},
        RunCase{"NoStandardInputIsEndOfFile", {"cat"}, nullptr, "", "", 0, false},
        RunCase{"EnvironmentSetKeptAndUnset",
                Shell("echo ${CVM_PROCESS_TEST_KEPT-unset} ${CVM_PROCESS_TEST_GONE-unset} "
                      "${CVM_PROCESS_TEST_NEW-unset}"),
                [](auto& o) {
                    // An empty value removes the variable, and `${NAME-unset}` prints "unset" only
                    // for one that does not exist.
                    o.environment["CVM_PROCESS_TEST_GONE"] = "";
                    o.environment["CVM_PROCESS_TEST_NEW"] = "new";
                },
                "kept unset new\n", "", 0, false},
        RunCase{"EnvironmentSetEmpty",
                Shell("echo [${CVM_PROCESS_TEST_KEPT-unset}] [${CVM_PROCESS_TEST_NEW-unset}]"),
                [](auto& o) {
                    // Here the names exist with empty values, so the same expansion prints nothing
                    // between the brackets.
                    o.setEmpty = {"CVM_PROCESS_TEST_KEPT", "CVM_PROCESS_TEST_NEW"};
                },
                "[] []\n", "", 0, false},
        RunCase{"StandardOutputToAFile", Shell("exec 3>&1; readlink /proc/self/fd/3 >&2"),
                [](auto& o) { o.stdoutFile = "/dev/full"; }, "", "/dev/full\n", 0, false},
        RunCase{"ClosedReaderEndsTheWriterBySigpipe",
                {"yes"},
                [](auto& o) { o.stdoutReaderClosed = true; },
                "",
                "",
                128 + SIGPIPE,
                false},
        RunCase{
            "MissingProgram", {"/nonexistent/cvm-no-such-program"}, nullptr, "", "", 127, false},
        RunCase{"TimeoutKills", Shell("echo started; exec sleep 30"),
                [](auto& o) { o.timeout = 300ms; }, "started\n", "", 128 + SIGKILL, true},
        RunCase{"TimeoutAfterStreamsClosed", Shell("exec >&- 2>&-; exec sleep 30"),
                [](auto& o) { o.timeout = 300ms; }, "", "", 128 + SIGKILL, true}),
    CaseName);

namespace {

// Reads from `fd` until `size` bytes have come, it ends, or 5 seconds pass.
std::string ReadUpTo(int fd, std::size_t size)
{
    std::string got;
    const auto deadline = Clock::now() + 5s;
    // Polls in slices of 100 ms so the deadline is looked at even when nothing arrives. A read can
    // bring more than `size` bytes, and they are all returned.
    while (got.size() < size && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return got;
}

// Whether `pid` is no child of this process any more: ended and reaped.
bool Reaped(pid_t pid)
{
    int status = 0;
    // ECHILD means there is nothing left to wait for. A running child gives 0 and so false; one
    // that has ended but was not reaped also gives false, yet is reaped by this very call.
    return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

}  // namespace

TEST(Child, TalksThroughItsPipesAndEndsWhenInputCloses)
{
    support::Child started({"cat"});
    // A moved child is the same child: the one moved from owns nothing.
    support::Child child = std::move(started);
    EXPECT_EQ(started.Pid(), -1);
    ASSERT_TRUE(child.WriteIn("ping\n"));
    // Five bytes are "ping" and its newline; asking for more would wait out the 5 seconds, as
    // `cat` stays open.
    EXPECT_EQ(ReadUpTo(child.OutFd(), 5), "ping\n");
    EXPECT_EQ(child.ErrFd(), -1) << "standard error is this process's";
    child.CloseIn();
    // End of input is the only thing that ends `cat` here, so status 0 shows that no other write
    // end was left open.
    EXPECT_EQ(child.WaitFor(5s), std::optional<int>(0));
    EXPECT_TRUE(child.Ended());
    EXPECT_FALSE(child.Signalled());
    EXPECT_TRUE(Reaped(child.Pid()));
}

struct StopCase {
    const char* label;
    std::string script;
    // The one action that should end the child; the test waits and checks the outcome itself.
    std::function<void(support::Child&)> stop;
    int status;
    bool signalled;
};

std::ostream& operator<<(std::ostream& os, const StopCase& c)
{
    return os << c.label;
}

class ChildStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(ChildStopTest, WaitsWithinItsLimitAndReportsHowItEnded)
{
    const auto& c = GetParam();
    support::Child child(Shell(c.script));
    // Waiting for this line makes sure a `trap` placed before it is in force when the child is
    // stopped.
    ASSERT_EQ(ReadUpTo(child.OutFd(), 6), "ready\n");

    const auto started = Clock::now();
    EXPECT_EQ(child.WaitFor(200ms), std::nullopt) << "still running";
    const auto waited = Clock::now() - started;
    // Guards the rounding in WaitFor: giving up even slightly before the limit would fail here.
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 3s);
    EXPECT_FALSE(child.Ended());

    c.stop(child);
    EXPECT_EQ(child.WaitFor(10s), std::optional<int>(c.status));
    EXPECT_EQ(child.Signalled(), c.signalled);
    EXPECT_TRUE(Reaped(child.Pid()));
    // Comes from the saved status; a second waitpid would fail, as the child is gone.
    EXPECT_EQ(child.Wait(), c.status) << "the status stays once reaped";
}

// Expected are 143 for SIGTERM, 137 for SIGKILL and the script's own 3. The Kill case ignores
// SIGTERM, which `sleep` inherits through exec, so only SIGKILL can end it.
INSTANTIATE_TEST_SUITE_P(
    Stops, ChildStopTest,
    testing::Values(StopCase{"Terminate", "echo ready; exec sleep 30",
                             [](support::Child& child) { child.Terminate(); }, 128 + SIGTERM, true},
                    StopCase{"Kill", "trap '' TERM; echo ready; exec sleep 30",
                             [](support::Child& child) { child.Kill(); }, 128 + SIGKILL, true},
                    StopCase{"InputClosed", "echo ready; read line; exit 3",
                             [](support::Child& child) { child.CloseIn(); }, 3, false}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.label); });

TEST(Child, WritingToAChildThatEndedFailsWithoutSigpipe)
{
    // With the default action a SIGPIPE would end this test program.
    const SigpipeAction byDefault(SIG_DFL);
    // The child closes its input before it reports, so no reader is left when the write comes. It
    // goes on sleeping, which shows that the closed pipe makes the write fail, not the end of the
    // process.
    support::Child child(Shell("exec 0<&-; echo closed; exec sleep 30"));
    ASSERT_EQ(ReadUpTo(child.OutFd(), 7), "closed\n");
    EXPECT_FALSE(child.WriteIn("anyone there?\n"));
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE merely blocked and not taken would still be pending here, or would have ended the
    // program once unblocked.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left waiting";
}

TEST(Child, GoingOutOfScopeKillsAndReapsIt)
{
    pid_t pid = -1;
    {
        support::Child child(Shell("trap '' TERM; exec sleep 30"));
        pid = child.Pid();
        ASSERT_GT(pid, 0);
        // Proves the child was still there before the scope closed, so the check after it cannot
        // pass by accident.
        EXPECT_FALSE(Reaped(pid));
    }
    // Needs no waiting: the destructor returns only after it has reaped the child.
    EXPECT_TRUE(Reaped(pid));
}
