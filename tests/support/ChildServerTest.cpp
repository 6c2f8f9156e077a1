// The server runner the Modbus suites start their servers with: it waits for
// the port line, talks one line at a time and stops what it started.
#include "support/ChildServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using support::ChildServer;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Scripts end in `exec` where the last program should take the shell's place and receive the
// signals itself.
std::vector<std::string> Shell(const std::string& script)
{
    return {"/bin/sh", "-c", script};
}

}  // namespace

TEST(ChildServer, ReadyOnItsPortLineInItsOwnStateFolder)
{
    // The first line has no port and must be skipped; `cat` then sends each command back as its
    // own reply.
    ChildServer server(Shell("echo starting; echo \"$CVM_SIM_STATE_DIR: port 4321\"; exec cat"));
    EXPECT_FALSE(server.StateFolder().empty());
    EXPECT_EQ(server.ReadyLine(), server.StateFolder() + ": port 4321");
    EXPECT_EQ(server.Port(), 4321);
    EXPECT_EQ(server.SendCommand("get 1 2"), "get 1 2");
    EXPECT_EQ(server.SendCommand("set 3"), "set 3");
}

namespace {

struct StartFailure {
    const char* label;
    std::vector<std::string> argv;
};

std::ostream& operator<<(std::ostream& os, const StartFailure& c)
{
    return os << c.label;
}

class ChildServerStartFailure : public testing::TestWithParam<StartFailure> {};

}  // namespace

TEST_P(ChildServerStartFailure, ThrowsWithinTheStartTimeout)
{
    const auto started = Clock::now();
    // A missing program fails here too: the fork succeeds, the exec does not, and the reader meets
    // the end of the child's output.
    EXPECT_THROW(ChildServer(GetParam().argv, 500ms), std::runtime_error);
    // Far below the 30 seconds the sleeping script would take, so waiting for it to finish would
    // show.
    EXPECT_LT(Clock::now() - started, 5s);
}

INSTANTIATE_TEST_SUITE_P(
    Start, ChildServerStartFailure,
    testing::Values(StartFailure{"EndsBeforeItsPort", Shell("echo no luck")},
                    StartFailure{"NeverGivesAPort", Shell("echo waiting; exec sleep 30")},
                    StartFailure{"MissingProgram", {"/nonexistent/cvm-no-such-server"}}),
    [](const testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.label); });

namespace {

struct StopCase {
    const char* label;
    std::string script;
    int status;
    bool killed;  // only once the grace is over
};

std::ostream& operator<<(std::ostream& os, const StopCase& c)
{
    return os << c.label;
}

class ChildServerStop : public testing::TestWithParam<StopCase> {};

}  // namespace

TEST_P(ChildServerStop, GivesItsExitStatusOrMinusOne)
{
    ChildServer server(Shell(GetParam().script));
    const auto started = Clock::now();
    // The grace is the yardstick for the timing below: a stop that had to kill takes at least
    // these 500 ms, any other less.
    EXPECT_EQ(server.Stop(500ms), GetParam().status);
    const auto took = Clock::now() - started;
    EXPECT_EQ(took >= 500ms, GetParam().killed);
    EXPECT_LT(took, 3s);
    // Even the script that exited with 3 gives -1 now, as its status is handed out by the first
    // stop only.
    EXPECT_EQ(server.Stop(), -1) << "stopped before";
}

// An ignored signal stays ignored across exec, so after `trap '' TERM` the `sleep` cannot be ended
// by SIGTERM and needs the kill.
INSTANTIATE_TEST_SUITE_P(
    Stop, ChildServerStop,
    testing::Values(
        // Its input closes, and SIGTERM is ignored: it exits on its own.
        StopCase{"ExitsWhenInputCloses", "trap '' TERM; echo port 1; read line; exit 3", 3, false},
        StopCase{"EndedBySigterm", "echo port 1; exec sleep 30", -1, false},
        StopCase{"KilledAfterTheGrace", "trap '' TERM; echo port 1; exec sleep 30", -1, true}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.label); });
