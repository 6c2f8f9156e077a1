#pragma once

#include "RegisterServer.h"
#include "modbus/protocol/Mbap.h"
#include "platform/UniqueFd.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane_sim {

// Answers write requests on a thread of its own, one at a time in the order
// they were given, so that a write waiting for the device's lock or for the
// disk holds up no one but its own client. A reply is handed back only once
// the write is kept (its file replaced and flushed).
class WriteRunner {
public:
    // Throws std::system_error if the thread or its descriptor cannot be had.
    explicit WriteRunner(RegisterServer& registers);
    // Drops the writes not started, and waits for the one running: its lock
    // wait is bounded, and a file being replaced is soon done.
    ~WriteRunner();
    WriteRunner(const WriteRunner&) = delete;
    WriteRunner& operator=(const WriteRunner&) = delete;

    // Readable while replies are waiting to be taken.
    int ReadyFd() const { return ready_.Get(); }

    void Submit(std::uint64_t client, const TcpAdu& request);

    struct Done {
        std::uint64_t client;
        std::vector<std::uint8_t> reply;
    };
    // The replies of the writes done since the last call, in that order.
    void TakeDone(std::vector<Done>& done);

private:
    struct Job {
        std::uint64_t client;
        TcpAdu request;
    };
    void Run();

    RegisterServer& registers_;
    UniqueFd ready_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace corvane_sim
