#ifndef CORVANE_SIM_STATE_FOLDER_H
#define CORVANE_SIM_STATE_FOLDER_H

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

inline constexpr const char* kStateFolderVariable = "CVM_SIM_STATE_DIR";

// Looks up an environment variable; null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Where simulated devices keep their state: CVM_SIM_STATE_DIR when set, else
// corvane-sim/ in the user's state folder ($XDG_STATE_HOME, or
// ~/.local/state; %LOCALAPPDATA% on Windows). Nothing when no folder can be
// named.
std::optional<std::filesystem::path> stateFolder(const EnvironmentLookup& environment);

// Creates the folder and any missing parents, each owner-only (0700). True
// when the folder is there afterwards.
bool makePrivateFolder(const std::filesystem::path& folder);

struct FileRead {
    enum class Status { Ok, Missing, Unreadable };
    Status status;
    std::string content;
};

// A file larger than maxBytes counts as unreadable.
FileRead readSmallFile(const std::filesystem::path& file, std::size_t maxBytes);

// Writes `content` to a file beside `target` (owner-only), flushes it to the
// disk and renames it over `target`: a reader sees the old file or the new
// one, never part of one, even if this process dies half way.
bool replaceFile(const std::filesystem::path& target, std::string_view content);

bool moveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// An exclusive lock on a lock file, held while the object lives. The lock
// sits on a file of its own so that renaming the data file cannot drop it.
class FileLock {
public:
    // Nothing if the file cannot be opened or the lock is not had within
    // `patience` (a stopped holder must not hang everybody else).
    static std::optional<FileLock> acquire(const std::filesystem::path& lockFile,
                                           std::chrono::milliseconds patience);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
#ifdef _WIN32
    explicit FileLock(void* handle) : handle_(handle) {}
    void release() noexcept;
    void* handle_;
#else
    explicit FileLock(int fd) : fd_(fd) {}
    void release() noexcept;
    int fd_;
#endif
};

}  // namespace corvane_sim

#endif
