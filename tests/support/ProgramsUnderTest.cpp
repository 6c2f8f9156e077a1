#include "support/ProgramsUnderTest.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace support {

std::string ProgramUnderTest(const char* variable, const char* built)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : built;
}

std::vector<std::string> Wrapped(const std::vector<std::string>& argv)
{
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("CVM_E2E_WRAPPER")) {
        std::istringstream split(wrapper);
        for (std::string word; split >> word;) {
            words.push_back(word);
        }
    }
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

bool UnderWine()
{
    return !ProgramUnderTest("CVM_E2E_WINE", "").empty();
}

std::string UnixLineEnds(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result += text[i];
        }
    }
    return result;
}

int ExpectedStatus(int code)
{
    if (!UnderWine()) {
        return code >= 0 && code <= 255 ? code : 255;
    }
    const int low = static_cast<int>(static_cast<unsigned int>(code) & 0xFFu);
    return code != 0 && low == 0 ? 1 : low;
}

PortUnderTest::PortUnderTest(const std::string& path) : name_(path)
{
    if (!UnderWine()) {
        return;
    }
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == '\0') {
        throw std::runtime_error("PortUnderTest: WINEPREFIX is not set");
    }
    // One port per test process, above those a machine's own ports take,
    // so tests running side by side never share one.
    const int number = 100 + ::getpid() % 150;
    name_ = "COM" + std::to_string(number);
    link_ = std::string(prefix) + "/dosdevices/com" + std::to_string(number);
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(std::filesystem::canonical(path), link_);
}

PortUnderTest::~PortUnderTest()
{
    if (!link_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(link_, ignored);
    }
}

ProcessResult RunProgramUnderTest(const std::vector<std::string>& argv,
                                  const ProcessOptions& options)
{
    ProcessResult result = RunProcess(Wrapped(argv), options);
    if (UnderWine()) {
        result.out = UnixLineEnds(result.out);
        result.err = UnixLineEnds(result.err);
    }
    return result;
}

ProcessResult RunToolUnderTest(const std::vector<std::string>& argv, int timeoutMs,
                               const std::string& stateFolder)
{
    ProcessOptions options;
    options.environment["CVM_TCP_TIMEOUT_MS"] = std::to_string(timeoutMs);
    options.environment["CVM_SIM_FAULTS"] = "";
    options.environment["CVM_SERIAL_RS485"] = "";
    if (!stateFolder.empty()) {
        options.environment["CVM_SIM_STATE_DIR"] = stateFolder;
    }
    options.timeout = std::chrono::seconds(30);
    return RunProgramUnderTest(argv, options);
}

}  // namespace support
