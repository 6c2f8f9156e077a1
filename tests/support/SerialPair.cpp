#include "support/SerialPair.h"

#include "support/Peers.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace support {

namespace {

constexpr const char* kSocat = "/usr/bin/socat";

std::vector<std::string> SocatArgv(const std::string& a, const std::string& b)
{
    return {kSocat, "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b};
}

}  // namespace

SerialPair::SerialPair()
    : a_(folder_.Path() + "/a"), b_(folder_.Path() + "/b"), socat_(SocatArgv(a_, b_))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::access(a_.c_str(), F_OK) != 0 || ::access(b_.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline || socat_.WaitFor({}).has_value()) {
            throw std::runtime_error("socat made no pseudo-terminal pair");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    heldA_ = Fd(::open(a_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    heldB_ = Fd(::open(b_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (heldA_.Get() < 0 || heldB_.Get() < 0) {
        throw std::runtime_error("cannot open the pseudo-terminal pair's ends");
    }
}

SerialPair::~SerialPair()
{
    socat_.Terminate();
    socat_.WaitFor(std::chrono::seconds(3));
}

std::string MissingSocat()
{
    return MissingProgram(kSocat, "socat");
}

}  // namespace support
