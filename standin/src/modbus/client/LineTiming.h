#pragma once

#include "platform/FileLock.h"
#include "platform/OpenFolder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane_sim {

using LineClock = std::chrono::steady_clock;

// No timeout is longer: a record asking for more is not one we wrote.
inline constexpr std::chrono::minutes kLongestLateAnswer{10};

// When the next request may go out on one line (a serial port, or a TCP
// endpoint that a gateway serves): not before a gap has passed since the
// last transaction ended, and, after a request that was given up on, not
// before the time its late answer may take has passed, so that the answer
// is dropped rather than taken for the next request's. Kept in this process
// and, when a folder for records is given, in a record there (the lock file
// named after the line, read and written under its lock), so that the next
// process on the line keeps to it too: steady-clock times, which every
// process of the machine shares. A record that is missing or cannot be read
// counts as no transaction yet; one from before a restart is ignored.
class LineTiming {
public:
    // Without `folder`, or when it cannot be made or opened safely, or with
    // an empty `name`, the timing holds in this process alone.
    LineTiming(std::chrono::microseconds gap, const std::optional<std::filesystem::path>& folder,
               const std::string& name);
    LineTiming(const LineTiming&) = delete;
    LineTiming& operator=(const LineTiming&) = delete;
    ~LineTiming();

    struct Turn {
        // The gap after the last transaction.
        LineClock::time_point sendAfter;
        // Until then, whatever arrives may answer a request given up on.
        LineClock::time_point dropUntil;
    };
    // Takes the record's lock, waiting up to `patience` for another
    // process's transaction (then going on without it), and reads it. Each
    // Begin is followed by Ended or GaveUp, which let the lock go.
    Turn Begin(std::chrono::milliseconds patience);
    // The transaction ended at `at` with a reply (an exception included).
    void Ended(LineClock::time_point at);
    // The request was given up on at `at`: its answer may come `lateAnswer`
    // later still.
    void GaveUp(LineClock::time_point at, std::chrono::milliseconds lateAnswer);

    std::chrono::microseconds Gap() const { return gap_; }

private:
    void Keep();

    std::chrono::microseconds gap_;
    std::string name_;
    std::unique_ptr<OpenFolder> folder_;
    std::optional<FileLock> record_;
    std::optional<LineClock::time_point> end_;
    LineClock::time_point dropUntil_{};
};

}  // namespace corvane_sim
