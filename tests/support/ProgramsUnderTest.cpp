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

std::string PortSeenBy(const std::string& path)
{
    if (!UnderWine()) {
        return path;
    }
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix == '\0') {
        throw std::runtime_error("PortSeenBy: WINEPREFIX is not set");
    }
    // One port per test process, above those a machine's own ports take,
    // so tests running side by side never share one.
    const std::string port = "COM" + std::to_string(100 + ::getpid() % 150);
    std::string link = std::string(prefix) + "/dosdevices/com" + port.substr(3);
    const std::filesystem::path target = std::filesystem::canonical(path);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    return port;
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

}  // namespace support
