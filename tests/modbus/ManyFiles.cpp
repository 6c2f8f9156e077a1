// A host program with many files open: every descriptor below FD_SETSIZE,
// and some above, taken before the library is used.
//
//   modbus_many_files run PROGRAM [ARG...]
//       takes them, then runs PROGRAM, which inherits them;
//   modbus_many_files calls ENDPOINT FREED VALUE
//       takes them, opens ENDPOINT as a HARRIER over TCP, closes the FREED
//       lowest of them, writes VALUE to TEST_UINT16 and reads it back;
//   modbus_many_files calls ENDPOINT none VALUE
//       the same, but every descriptor the limit allows is taken first.
//
// `calls` prints one line per call, "open=RC", "write=RC", "read=RC value=V",
// and stops after a failed open. Exits 77 if the descriptor limit cannot be
// raised past FD_SETSIZE.
#include "CorvaneM.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSkipped = 77;
constexpr rlim_t kLimit = FD_SETSIZE + 128;

bool RaiseLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < kLimit) {
        return false;
    }
    limit.rlim_cur = kLimit;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Opens /dev/null until a descriptor numbered `above` or higher comes back
// (or none does), so every lower number is taken. Not close-on-exec: a
// program run next inherits them.
std::vector<int> TakeDescriptors(rlim_t above)
{
    std::vector<int> taken;
    for (;;) {
        const int fd = open("/dev/null", O_RDONLY);
        if (fd < 0) {
            return taken;
        }
        taken.push_back(fd);
        if (static_cast<rlim_t>(fd) >= above) {
            return taken;
        }
    }
}

// Closes what it holds when dropped, so the sanitizers' checks at exit have
// descriptors to work with.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors()
    {
        for (int fd : fds) {
            close(fd);
        }
    }
    void CloseLowest(std::size_t count)
    {
        for (std::size_t i = 0; i < count && !fds.empty(); ++i) {
            close(fds.front());
            fds.erase(fds.begin());
        }
    }
};

void Print(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Calls(const char* endpoint, const std::string& freed, double value)
{
    const bool none = freed == "none";
    int handle = -1;
    if (none) {
        // libmodbus loads at the first network open and needs a descriptor
        // itself: load it while one is free, as a program that has used a
        // network device before would have.
        if (CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", endpoint, &handle) != CVM_NOERROR) {
            Print("first open failed");
            return 1;
        }
        CVM_Close(handle);
    }
    Descriptors taken{TakeDescriptors(none ? kLimit : FD_SETSIZE + 64)};
    int rc = CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", endpoint, &handle);
    Print("open=" + std::to_string(rc));
    if (rc != CVM_NOERROR) {
        return 0;
    }
    taken.CloseLowest(none ? 0 : std::stoul(freed));
    rc = CVM_eWriteName(handle, "TEST_UINT16", value);
    Print("write=" + std::to_string(rc));
    double read = -1;
    rc = CVM_eReadName(handle, "TEST_UINT16", &read);
    Print("read=" + std::to_string(rc) + " value=" + std::to_string(static_cast<long>(read)));
    CVM_Close(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!(mode == "run" && argc > 2) && !(mode == "calls" && argc == 5)) {
        std::fprintf(stderr, "usage: %s run PROGRAM [ARG...] | calls ENDPOINT FREED|none VALUE\n",
                     argv[0]);
        return 2;
    }
    if (!RaiseLimit()) {
        std::fprintf(stderr, "cannot raise the descriptor limit to %lu\n",
                     static_cast<unsigned long>(kLimit));
        return kSkipped;
    }
    if (mode == "calls") {
        return Calls(argv[2], argv[3], std::atof(argv[4]));
    }
    TakeDescriptors(FD_SETSIZE + 64);
    execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
