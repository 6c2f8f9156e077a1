// The state folder's files on Windows: no link or junction is followed, and
// a file being read can still be replaced.
#include "platform/OpenFolder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <system_error>

namespace corvane_sim {

namespace fs = std::filesystem;
using folder_files::BackOff;
using folder_files::kNameAttempts;
using folder_files::TemporaryName;
using folder_files::WithoutTrailing;

namespace {

bool NotFound(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsReparsePoint(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The handle's file is a plain file, reached without following a link.
bool IsPlainFile(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           !IsReparsePoint(info.dwFileAttributes) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE Release()
    {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    bool Close()
    {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h == INVALID_HANDLE_VALUE || CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

}  // namespace

bool MakePrivateFolder(const fs::path& folder)
{
    // A new folder under the user's profile inherits an ACL for that user.
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

OpenFolder::OpenFolder(const fs::path& folder, bool create) : path_(WithoutTrailing(folder))
{
    if (create) {
        // One that cannot be made shows below: missing, or why it cannot be reached.
        MakePrivateFolder(path_);
    }
    // Who may write in it is the folder's ACL's business: under the user's
    // profile, only that user. A link or junction is refused.
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Only "nothing there" means no values yet.
        const DWORD error = GetLastError();
        status_ = NotFound(error)                      ? Status::Missing
                  : error == ERROR_TOO_MANY_OPEN_FILES ? Status::TooManyOpenFiles
                                                       : Status::Unreadable;
        return;
    }
    if (IsReparsePoint(attributes)) {
        status_ = Status::Unsafe;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status_ = Status::Ok;
    }
}

bool OpenFolder::StillHolds(const std::string&, const FileStamp&) const
{
    // Reads give no stamp here: every refresh reads the file.
    return false;
}

FileRead OpenFolder::Read(const std::string& name, std::size_t maxBytes) const
{
    // Readers take no lock. Sharing delete lets a writer rename a new file
    // over this one while it is read; the C runtime's open would not.
    Handle h(CreateFileW(
        PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.Valid()) {
        const DWORD error = GetLastError();
        return {NotFound(error)                      ? FileRead::Status::Missing
                : error == ERROR_TOO_MANY_OPEN_FILES ? FileRead::Status::TooManyOpenFiles
                                                     : FileRead::Status::Unreadable,
                {}};
    }
    LARGE_INTEGER size{};
    if (!IsPlainFile(h.Get()) || !GetFileSizeEx(h.Get(), &size) || size.QuadPart < 0) {
        return {FileRead::Status::Unreadable, {}};
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        return {FileRead::Status::TooLarge, {}};
    }
    std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!content.empty() &&
        !(ReadFile(h.Get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr) &&
          got == content.size())) {
        return {FileRead::Status::Unreadable, {}};
    }
    return {FileRead::Status::Ok, std::move(content)};
}

bool OpenFolder::Replace(const std::string& name, std::string_view content) const
{
    // CREATE_NEW makes a file of its own or fails: it neither opens nor
    // follows anything already at the name.
    fs::path temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kNameAttempts && created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = PathOf(TemporaryName(name));
        created = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (created == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    Handle h(created);
    if (!h.Valid()) {
        return false;
    }
    DWORD written = 0;
    bool ok =
        WriteFile(h.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size() && FlushFileBuffers(h.Get());
    ok = h.Close() && ok;
    // A reader that has the old file open can hold up the replace for a
    // moment (Windows will not always replace an open file): try again
    // briefly rather than lose the update.
    bool moved = ok;
    if (ok) {
        const fs::path target = PathOf(name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        auto delay = std::chrono::milliseconds(1);
        while (!(moved = MoveFileExW(temp.c_str(), target.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)) {
            const DWORD error = GetLastError();
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
                std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            BackOff(delay);
        }
    }
    if (!moved) {
        DeleteFileW(temp.c_str());
    }
    return moved;
}

OpenFolder::Move OpenFolder::MoveToNewName(const std::string& from, const std::string& to) const
{
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` fails the move.
    if (MoveFileExW(PathOf(from).c_str(), PathOf(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return Move::Done;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Move::NameTaken
                                                                       : Move::Failed;
}

std::optional<FileLock> FileLock::Acquire(const OpenFolder& folder, const std::string& name,
                                          std::chrono::milliseconds patience)
{
    Handle h(CreateFileW(folder.PathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr));
    if (!h.Valid() || !IsPlainFile(h.Get())) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        OVERLAPPED at{};
        if (LockFileEx(h.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at)) {
            return FileLock(h.Release());
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        BackOff(delay);
    }
}

void FileLock::Release() noexcept
{
    if (handle_ != nullptr) {
        OVERLAPPED at{};
        UnlockFileEx(handle_, 0, 1, 0, &at);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = nullptr;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

}  // namespace corvane_sim
