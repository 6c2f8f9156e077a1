#include "support/ProgramsUnderTest.h"

#include "support/Files.h"
#include "support/TempFolder.h"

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

std::chrono::milliseconds StartAllowance()
{
    const std::string value = ProgramUnderTest("CVM_E2E_START_ALLOWANCE_MS", "0");
    return std::chrono::milliseconds(std::stoi(value));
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

std::string WindowsPath(const std::string& path)
{
    std::string dos = std::filesystem::absolute(path).lexically_normal().string();
    for (char& c : dos) {
        if (c == '/') {
            c = '\\';
        }
    }
    return "Z:" + dos;
}

int WindowsErrorLevel(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    if (!UnderWine() || argv.empty()) {
        throw std::logic_error("WindowsErrorLevel: for a Windows program under wine");
    }
    std::string line = "@\"" + WindowsPath(argv[0]) + "\"";
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i].find_first_of("\"%&|<>^ ") != std::string::npos) {
            throw std::logic_error("WindowsErrorLevel: not a plain word: " + argv[i]);
        }
        line += " " + argv[i];
    }
    // Each line of a batch file is read when it runs, so %ERRORLEVEL% is
    // the program's.
    const TempFolder folder("cvm-errorlevel");
    const std::string script = folder.Path() + "/status.bat";
    WriteFile(script, line + "\r\n@echo errorlevel %ERRORLEVEL%\r\n");
    const ProcessResult run = RunProcess(Wrapped({"cmd", "/c", WindowsPath(script)}), options);
    const std::string out = UnixLineEnds(run.out);
    const std::string mark = "errorlevel ";
    const auto at = out.rfind(mark);
    if (run.timedOut || at == std::string::npos || (at != 0 && out[at - 1] != '\n')) {
        throw std::runtime_error("WindowsErrorLevel: the batch file gave no level; output: " + out +
                                 " errors: " + run.err);
    }
    return std::stoi(out.substr(at + mark.size()));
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

ProcessOptions ToolOptions(int timeoutMs, const std::string& stateFolder)
{
    ProcessOptions options;
    options.environment["CVM_TCP_TIMEOUT_MS"] = std::to_string(timeoutMs);
    options.environment["CVM_SIM_FAULTS"] = "";
    options.environment["CVM_SERIAL_RS485"] = "";
    if (!stateFolder.empty()) {
        options.environment["CVM_SIM_STATE_DIR"] = stateFolder;
    }
    options.timeout = std::chrono::seconds(30);
    return options;
}

ProcessResult RunToolUnderTest(const std::vector<std::string>& argv, int timeoutMs,
                               const std::string& stateFolder)
{
    return RunProgramUnderTest(argv, ToolOptions(timeoutMs, stateFolder));
}

}  // namespace support
