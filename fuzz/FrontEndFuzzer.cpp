// libFuzzer harness: both programs' run sequence, in-process, over the fake
// device library, with the command line, the library's codes and values and a
// failing standard output all taken from the input.
//
// Input: one byte choosing the tool (odd: write-name, even: read-name), eight
// control bytes for the fake, then the arguments separated by NUL bytes,
// argv[0] first. Seeds under fuzz/corpus are real command lines in that form.
#include "tools/ToolMain.h"

#include "ReadNameTool.h"
#include "WriteNameTool.h"

#include "fake/FakeCorvaneM.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kControlBytes = 8;
// Enough to reach the argument limit of the front end and pass it.
constexpr std::size_t kMaxArguments = 300;

// Codes the library may return: success, errors, warnings, their edges and
// values an exit status cannot hold.
const int kCodes[] = {0,   0,   0,    1,    2,    199, 200, 201,     255,     256,
                      399, 400, 1003, 1005, 1024, -1,  -5,  INT_MIN, INT_MAX, 65536 + 3};

const int kHandles[] = {1, 0, 2, 9999, -1, INT_MAX, INT_MIN};

const double kValues[] = {2.5,
                          0.0,
                          -0.0,
                          -1e-3,
                          1e300,
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::lowest(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};

template <typename T, std::size_t N>
T Pick(const T (&table)[N], std::uint8_t byte)
{
    return table[byte % N];
}

// Swallows output fast; counts what was offered, and fails every write when
// told to, as a full disk or a closed pipe would.
class NullBuffer : public std::streambuf {
public:
    void Reset(bool failing)
    {
        failing_ = failing;
        offered_ = 0;
    }
    std::size_t Offered() const { return offered_; }

protected:
    int_type overflow(int_type ch) override
    {
        ++offered_;
        return failing_ ? traits_type::eof() : traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        offered_ += static_cast<std::size_t>(count);
        return failing_ ? 0 : count;
    }

private:
    bool failing_ = false;
    std::size_t offered_ = 0;
};

NullBuffer nullOut;
NullBuffer nullErr;

void Check(bool holds)
{
    if (!holds) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::cout.rdbuf(&nullOut);
    std::cerr.rdbuf(&nullErr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 + kControlBytes) {
        return 0;
    }
    const ToolTable& tool = (data[0] & 1) != 0 ? kWriteNameTool : kReadNameTool;
    const std::uint8_t* control = data + 1;

    fake::Reset();
    auto& library = fake::State();
    library.codes["CVM_OpenS"] = Pick(kCodes, control[0]);
    library.codes["CVM_eReadName"] = Pick(kCodes, control[1]);
    library.codes["CVM_eWriteName"] = Pick(kCodes, control[1]);
    library.codes["CVM_Close"] = Pick(kCodes, control[2]);
    library.codes["CVM_GetHandleInfo"] = Pick(kCodes, control[3]);
    library.readValue = Pick(kValues, control[4]);
    library.info.connectionType = control[5] % 7 - 1;
    library.info.deviceType = Pick(kCodes, control[6]);
    library.openedHandle = Pick(kHandles, control[7] & 0x7f);
    library.writeIpText = (control[5] & 0x80) == 0;
    library.ipText = std::string(control[6] % 24, '9');
    const bool outputFails = (control[7] & 0x80) != 0;

    std::vector<std::string> arguments;
    const char* next = reinterpret_cast<const char*>(control + kControlBytes);
    const char* end = reinterpret_cast<const char*>(data + size);
    while (next < end && arguments.size() < kMaxArguments) {
        const char* stop = std::find(next, end, '\0');
        arguments.emplace_back(next, stop);
        next = stop + 1;
    }
    std::vector<const char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }

    nullOut.Reset(outputFails);
    nullErr.Reset(false);
    std::cout.clear();
    std::cerr.clear();
    const int status = ToolMain(tool, static_cast<int>(argv.size()), argv.data());

    // What scripts rely on, whatever the input: a status a process can exit
    // with; an opened device closed exactly once, last; lost output never 0.
    Check(status >= 0 && status <= 255);
    const auto calls = fake::DeviceCalls();
    const auto opens = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("CVM_OpenS(", 0) == 0;
    });
    const auto closes = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("CVM_Close(", 0) == 0;
    });
    Check(opens <= 1);
    if (opens == 1 && library.codes["CVM_OpenS"] == 0) {
        Check(closes == 1 && calls.back().rfind("CVM_Close(", 0) == 0);
    } else {
        Check(closes == 0);
    }
    if (outputFails && status == 0) {
        // Nothing was offered to the failing stream, so nothing was lost.
        Check(nullOut.Offered() == 0);
    }
    return 0;
}
