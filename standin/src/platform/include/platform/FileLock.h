#pragma once

#include "platform/NativeHandle.h"
#include "platform/OpenFolder.h"

#include <chrono>
#include <optional>
#include <string>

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

private:
    explicit FileLock(NativeHandle file) : file_(std::move(file)) {}
    // Drops the lock and closes the file; one implementation per platform.
    void Release() noexcept;

    NativeHandle file_;
};

}  // namespace corvane_sim
