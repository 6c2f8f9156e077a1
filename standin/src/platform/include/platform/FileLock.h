#pragma once

#include "platform/NativeHandle.h"
#include "platform/OpenFolder.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// An exclusive lock on a lock file, held while the object lives. The lock
// sits on a file of its own so that renaming the data file cannot drop it.
class FileLock {
public:
    // Nothing if the file cannot be opened (or is not a plain file) or the
    // lock is not had within `patience` (a stopped holder must not hang
    // everybody else).
    static std::optional<FileLock> Acquire(const OpenFolder& folder, const std::string& name,
                                           std::chrono::milliseconds patience);

    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // The lock file itself may keep a small record for the lock's holders,
    // read and written in place while the lock is held: a rename would leave
    // the lock on the old file. Read gives its first maxBytes, empty when it
    // cannot be read; Write replaces what it holds, false if that failed.
    // One implementation per platform.
    std::string Read(std::size_t maxBytes) const;
    bool Write(std::string_view content);

private:
    explicit FileLock(NativeHandle file) : file_(std::move(file)) {}
    // Drops the lock and closes the file; one implementation per platform.
    void Release() noexcept;

    NativeHandle file_;
};

}  // namespace corvane_sim
