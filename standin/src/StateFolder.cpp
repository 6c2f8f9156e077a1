#include "StateFolder.h"

#include <algorithm>
#include <random>
#include <system_error>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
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

// The folder as named, without trailing separators or "." (with them, a
// final symbolic link would be followed). "." alone stays.
fs::path withoutTrailing(const fs::path& folder) {
    fs::path path = folder;
    while ((!path.has_filename() || path.filename() == ".") && path.has_relative_path() &&
           !path.parent_path().empty()) {
        path = path.parent_path();
    }
    return path;
}

// A name beside `name` that no file is likely to have: mkstemp's kind.
std::string temporaryName(const std::string& name) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random([] {
        std::random_device device;
        return device();
    }());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string temp = name + ".tmp-";
    for (int i = 0; i < 8; ++i) {
        temp += kLetters[pick(random)];
    }
    return temp;
}

constexpr int kNameAttempts = 100;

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

namespace {

bool isReparsePoint(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The handle's file is a plain file, reached without following a link.
bool isPlainFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !isReparsePoint(info.dwFileAttributes) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    bool close() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h == INVALID_HANDLE_VALUE || CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

}  // namespace

bool makePrivateFolder(const fs::path& folder) {
    // A new folder under the user's profile inherits an ACL for that user.
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

OpenFolder::OpenFolder(const fs::path& folder, bool create) : path_(withoutTrailing(folder)) {
    if (create && !makePrivateFolder(path_)) {
        return;
    }
    // Who may write in it is the folder's ACL's business: under the user's
    // profile, only that user. A link or junction is refused.
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (isReparsePoint(attributes)) {
        status_ = Status::Unsafe;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status_ = Status::Ok;
    }
}

FileRead OpenFolder::read(const std::string& name, std::size_t maxBytes) const {
    // Readers take no lock. Sharing delete lets a writer rename a new file
    // over this one while it is read; the C runtime's open would not.
    Handle h(CreateFileW(pathOf(name).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr));
    if (!h.valid()) {
        const DWORD error = GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? FileRead::Status::Missing : FileRead::Status::Unreadable, {}};
    }
    LARGE_INTEGER size{};
    if (!isPlainFile(h.get()) || !GetFileSizeEx(h.get(), &size) || size.QuadPart < 0) {
        return {FileRead::Status::Unreadable, {}};
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        return {FileRead::Status::TooLarge, {}};
    }
    std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!content.empty() &&
        !(ReadFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr) &&
          got == content.size())) {
        return {FileRead::Status::Unreadable, {}};
    }
    return {FileRead::Status::Ok, std::move(content)};
}

bool OpenFolder::replace(const std::string& name, std::string_view content) const {
    // CREATE_NEW makes a file of its own or fails: it neither opens nor
    // follows anything already at the name.
    fs::path temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kNameAttempts && created == INVALID_HANDLE_VALUE;
         ++attempt) {
        temp = pathOf(temporaryName(name));
        created = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (created == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    Handle h(created);
    if (!h.valid()) {
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(h.get(), content.data(), static_cast<DWORD>(content.size()), &written,
                        nullptr) &&
              written == content.size() && FlushFileBuffers(h.get());
    ok = h.close() && ok;
    // A reader that has the old file open can hold up the replace for a
    // moment (Windows will not always replace an open file): try again
    // briefly rather than lose the update.
    bool moved = ok;
    if (ok) {
        const fs::path target = pathOf(name);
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
    }
    return moved;
}

OpenFolder::Move OpenFolder::moveToNewName(const std::string& from, const std::string& to) const {
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` fails the move.
    if (MoveFileExW(pathOf(from).c_str(), pathOf(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return Move::Done;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Move::NameTaken
                                                                       : Move::Failed;
}

std::optional<FileLock> FileLock::acquire(const OpenFolder& folder, const std::string& name,
                                          std::chrono::milliseconds patience) {
    Handle h(CreateFileW(folder.pathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr));
    if (!h.valid() || !isPlainFile(h.get())) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        OVERLAPPED at{};
        if (LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at)) {
            return FileLock(h.release());
        }
        if (std::chrono::steady_clock::now() >= deadline) {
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

bool isFolder(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLink(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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

OpenFolder::OpenFolder(const fs::path& folder, bool create) : path_(withoutTrailing(folder)) {
    if (create && !makePrivateFolder(path_)) {
        return;
    }
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        // A final link fails O_NOFOLLOW with ELOOP, or with O_DIRECTORY ENOTDIR.
        if (errno == ELOOP || (errno == ENOTDIR && isLink(path_))) {
            status_ = Status::Unsafe;
        }
        return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return;
    }
    // The user's own, and only the owner may add, remove or rename entries
    // (with the sticky bit too, others could still plant links).
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        status_ = Status::Unsafe;
        return;
    }
    fd_ = std::move(fd);
    status_ = Status::Ok;
}

FileRead OpenFolder::read(const std::string& name, std::size_t maxBytes) const {
    // Non-blocking, so that a FIFO at the name cannot hang the open.
    UniqueFd fd(::openat(fd_.get(), name.c_str(),
                         O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0) {
        return {errno == ENOENT ? FileRead::Status::Missing : FileRead::Status::Unreadable, {}};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {FileRead::Status::Unreadable, {}};
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        return {FileRead::Status::TooLarge, {}};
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
            return {FileRead::Status::TooLarge, {}};
        }
    }
}

bool OpenFolder::replace(const std::string& name, std::string_view content) const {
    // O_EXCL makes a file of our own or fails: nothing at the name, a link
    // least of all, is opened.
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < kNameAttempts && fd.get() < 0; ++attempt) {
        temp = temporaryName(name);
        fd = UniqueFd(::openat(fd_.get(), temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd.get() < 0) {
        return false;
    }
    // Exactly owner-only, whatever the umask; a write that fails half way
    // (a full disk) shows here or, delayed, at fsync or close.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), content) &&
                         ::fsync(fd.get()) == 0;
    if (!fd.close() || !written ||
        ::renameat(fd_.get(), temp.c_str(), fd_.get(), name.c_str()) != 0) {
        ::unlinkat(fd_.get(), temp.c_str(), 0);
        return false;
    }
    // Makes the rename survive a power cut, where the file system can.
    ::fsync(fd_.get());
    return true;
}

OpenFolder::Move OpenFolder::moveToNewName(const std::string& from, const std::string& to) const {
#ifdef RENAME_NOREPLACE
    if (::renameat2(fd_.get(), from.c_str(), fd_.get(), to.c_str(), RENAME_NOREPLACE) == 0) {
        return Move::Done;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno == EEXIST ? Move::NameTaken : Move::Failed;
    }
#endif
    // No such rename here: a second link, which fails if `to` is taken.
    if (::linkat(fd_.get(), from.c_str(), fd_.get(), to.c_str(), 0) != 0) {
        return errno == EEXIST ? Move::NameTaken : Move::Failed;
    }
    ::unlinkat(fd_.get(), from.c_str(), 0);
    return Move::Done;
}

std::optional<FileLock> FileLock::acquire(const OpenFolder& folder, const std::string& name,
                                          std::chrono::milliseconds patience) {
    UniqueFd fd(::openat(folder.fd_.get(), name.c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            return FileLock(fd.release());
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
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
