#include "support/ProgramsUnderTest.h"

#include <cstdlib>
#include <sstream>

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
