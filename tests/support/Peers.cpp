#include "support/Peers.h"

#include "support/Process.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <regex>
#include <utility>

namespace support {

std::string MissingPython(const std::string& python, const std::string& module)
{
    // Asked once per test binary for each module: a Python start is not free.
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::string> answers;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(python, module);
    const auto known = answers.find(key);
    if (known != answers.end()) {
        return known->second;
    }
    std::string why;
    if (access(python.c_str(), X_OK) != 0) {
        why = python + " is not installed (Debian: python3; set CVM_TEST_PYTHON for another)";
    } else if (!module.empty()) {
        const auto run = RunProcess({python, "-c", "import " + module});
        if (run.status != 0) {
            why = "Python module " + module + " is missing for " + python + " (Debian: python3-" +
                  module + "; scripts/test.sh installs it)";
        }
    }
    answers.emplace(key, why);
    return why;
}

std::string MissingProgram(const std::string& path, const std::string& package)
{
    if (!path.empty() && path.find("NOTFOUND") == std::string::npos &&
        access(path.c_str(), X_OK) == 0) {
        return "";
    }
    return package + " was not found when configuring (Debian: " + package +
           "; scripts/test.sh installs it; configure again after installing)";
}

std::vector<std::string> MbpollValues(const std::string& out)
{
    std::vector<std::string> values;
    const std::regex line(R"(\[\d+\]:\s+(\S+))");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        values.push_back((*it)[1]);
    }
    return values;
}

}  // namespace support
