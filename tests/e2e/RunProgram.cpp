#include "RunProgram.h"

#include "support/ProgramsUnderTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

std::unique_ptr<support::TempFolder> g_stateFolder;

class StateFolderPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        g_stateFolder = std::make_unique<support::TempFolder>("cvm-e2e-state");
    }
    void OnTestEnd(const testing::TestInfo&) override { g_stateFolder.reset(); }
};

// Registered before main runs, so it sees every test.
[[maybe_unused]] const bool g_registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new StateFolderPerTest);
    return true;
}();

}  // namespace

const std::string& StateFolder()
{
    if (!g_stateFolder) {
        throw std::logic_error("no state folder outside a test");
    }
    return g_stateFolder->Path();
}

const std::string kWriteName = support::ProgramUnderTest("CVM_E2E_WRITE_NAME", WRITE_NAME_PATH);
const std::string kReadName = support::ProgramUnderTest("CVM_E2E_READ_NAME", READ_NAME_PATH);

bool UnderWine()
{
    return support::UnderWine();
}

std::string NameSeenBy(const std::string& program)
{
    // Wine hands the program its full DOS path.
    return UnderWine() ? support::WindowsPath(program) : program;
}

int ExpectedStatus(int code)
{
    return support::ExpectedStatus(code);
}

std::vector<std::string> CommandLine(const std::string& program,
                                     const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return support::Wrapped(argv);
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& faults,
                      const std::map<std::string, std::string>& environment)
{
    const std::vector<std::string> argv = CommandLine(program, arguments);

    support::ProcessOptions options;
    options.environment["CVM_SIM_FAULTS"] = faults;
    options.environment["CVM_SIM_STATE_DIR"] = StateFolder();
    for (const auto& [name, value] : environment) {
        options.environment[name] = value;
    }
    options.timeout = std::chrono::seconds(60);

    auto apart = support::RunProcess(argv, options);
    options.mergeErrIntoOut = true;
    auto merged = support::RunProcess(argv, options);
    if (apart.timedOut || merged.timedOut) {
        throw std::runtime_error("timed out: " + program);
    }
    if (apart.status != merged.status) {
        throw std::runtime_error("status differs between runs: " + program + " gave " +
                                 std::to_string(apart.status) + ", then " +
                                 std::to_string(merged.status) + "; standard error: " + apart.err +
                                 " / " + merged.out);
    }
    if (UnderWine()) {
        return {support::UnixLineEnds(apart.out), support::UnixLineEnds(apart.err),
                support::UnixLineEnds(merged.out), apart.status};
    }
    return {apart.out, apart.err, merged.out, apart.status};
}

}  // namespace e2e
