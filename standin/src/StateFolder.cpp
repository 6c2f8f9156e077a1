#include "StateFolder.h"

#include <algorithm>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane_sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSubfolder = "corvane-sim";

bool nonEmpty(const char* value) { return value != nullptr && value[0] != '\0'; }

// Short waits first: a lock is normally held for a millisecond or two.
void backOff(std::chrono::milliseconds& delay) {
    std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, std::chrono::milliseconds(20));
}

}  // namespace

std::optional<fs::path> stateFolder(const EnvironmentLookup& environment) {
    if (const char* chosen = environment(kStateFolderVariable); nonEmpty(chosen)) {
        return fs::path(chosen);
    }
#ifdef _WIN32
    if (const char* local = environment("LOCALAPPDATA"); nonEmpty(local)) {
        return fs::path(local) / kSubfolder;
    }
#else
    // A relative XDG_STATE_HOME is invalid and ignored.
    if (const char* xdg = environment("XDG_STATE_HOME"); nonEmpty(xdg) && xdg[0] == '/') {
        return fs::path(xdg) / kSubfolder;
    }
    if (const char* home = environment("HOME"); nonEmpty(home)) {
        return fs::path(home) / ".local" / "state" / kSubfolder;
    }
#endif
    return std::nullopt;
}

#ifdef _WIN32

bool makePrivateFolder(const fs::path& folder) {
    // A new folder under the user's profile inherits an ACL for that user.
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

FileRead readSmallFile(const fs::path& file, std::size_t maxBytes) {
    // Readers take no lock. Sharing delete lets a writer rename a new file
    // over this one while it is read; the C runtime's open would not.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? FileRead::Status::Missing : FileRead::Status::Unreadable, {}};
    }
    FileRead result{FileRead::Status::Unreadable, {}};
    LARGE_INTEGER size{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
        static_cast<unsigned long long>(size.QuadPart) <= maxBytes) {
        std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        if (content.empty() ||
            (ReadFile(h, content.data(), static_cast<DWORD>(content.size()), &got, nullptr) &&
             got == content.size())) {
            result = {FileRead::Status::Ok, std::move(content)};
        }
    }
    CloseHandle(h);
    return result;
}

bool replaceFile(const fs::path& target, std::string_view content) {
    fs::path temp = target;
    temp += ".tmp";
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written,
                              nullptr) &&
                    written == content.size() && FlushFileBuffers(h);
    CloseHandle(h);
    // A reader that has the old file open can hold up the replace for a
    // moment (Windows will not always replace an open file): try again
    // briefly rather than lose the update.
    bool moved = ok;
    if (ok) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto delay = std::chrono::milliseconds(1);
        while (!(moved = MoveFileExW(temp.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)) {
            const DWORD error = GetLastError();
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
                std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            backOff(delay);
        }
    }
    if (!moved) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool moveFile(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

std::optional<FileLock> FileLock::acquire(const fs::path& lockFile,
                                          std::chrono::milliseconds patience) {
    HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return FileLock(h);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(h);
            return std::nullopt;
        }
        backOff(delay);
    }
}

void FileLock::release() noexcept {
    if (handle_ != nullptr) {
        OVERLAPPED at{};
        UnlockFileEx(handle_, 0, 1, 0, &at);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

#else

#include "UniqueFd.h"

namespace {

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes a finished rename survive a power cut.
void syncFolder(const fs::path& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

bool isFolder(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool makePrivateFolder(const fs::path& folder) {
    if (isFolder(folder)) {
        return true;  // the usual case: no walk over its parents
    }
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            // Exactly owner-only, whatever the umask took away.
            ::chmod(partial.c_str(), 0700);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return isFolder(folder);
}

FileRead readSmallFile(const fs::path& file, std::size_t maxBytes) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return {errno == ENOENT ? FileRead::Status::Missing : FileRead::Status::Unreadable, {}};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > maxBytes) {
        return {FileRead::Status::Unreadable, {}};
    }
    std::string content;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {FileRead::Status::Unreadable, {}};
        }
        if (n == 0) {
            return {FileRead::Status::Ok, std::move(content)};
        }
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > maxBytes) {
            return {FileRead::Status::Unreadable, {}};
        }
    }
}

bool replaceFile(const fs::path& target, std::string_view content) {
    fs::path temp = target;
    temp += ".tmp";
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool written = fd.get() >= 0 && ::fchmod(fd.get(), 0600) == 0 &&
                         writeAll(fd.get(), content) && ::fsync(fd.get()) == 0 && fd.close();
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    return true;
}

bool moveFile(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<FileLock> FileLock::acquire(const fs::path& lockFile,
                                          std::chrono::milliseconds patience) {
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return FileLock(fd);
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return std::nullopt;
        }
        backOff(delay);
    }
}

void FileLock::release() noexcept {
    if (fd_ >= 0) {
        // Closing the last descriptor of the open file drops the lock.
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

#endif

FileLock::~FileLock() { release(); }

}  // namespace corvane_sim
