#include "RunProgram.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace e2e {

const std::string kWriteName = WRITE_NAME_PATH;
const std::string kReadName = READ_NAME_PATH;

namespace {

// CVM_E2E_WRAPPER puts a command such as valgrind in front of every run.
std::vector<std::string> WrapperWords()
{
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("CVM_E2E_WRAPPER")) {
        std::istringstream split(wrapper);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& faults)
{
    std::vector<std::string> argv = WrapperWords();
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    support::ProcessOptions options;
    options.environment["CVM_SIM_FAULTS"] = faults;
    options.timeout = std::chrono::seconds(60);

    const auto apart = support::RunProcess(argv, options);
    options.mergeErrIntoOut = true;
    const auto merged = support::RunProcess(argv, options);
    if (apart.timedOut || merged.timedOut) {
        throw std::runtime_error("timed out: " + program);
    }
    if (apart.status != merged.status) {
        throw std::runtime_error("status differs between runs: " + program);
    }
    return {apart.out, apart.err, merged.out, apart.status};
}

}  // namespace e2e
