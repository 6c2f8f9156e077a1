// The state folder's files on Windows: no link or junction is followed, and
// a file being read can still be replaced.
#include "platform/OpenFolder.h"

#include "BoundedRead.h"
#include "FolderCommon.h"
#include "WindowsFiles.h"

#include <system_error>

namespace corvane_sim {

namespace fs = std::filesystem;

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
    BoundedRead read =
        ReadBounded(NativeHandle(), PathOf(name).c_str(), Links::NotFollowed, maxBytes);
    const FileRead::Status status = FileReadStatus(read.status);
    if (status != FileRead::Status::Ok) {
        return {status, {}};
    }
    // No stamp: every refresh reads the file.
    return {status, std::move(read.content)};
}

bool OpenFolder::Replace(const std::string& name, std::string_view content) const
{
    // CREATE_NEW makes a file of its own or fails: it neither opens nor
    // follows anything already at the name.
    fs::path temp;
    NativeHandle file;
    for (int attempt = 0; attempt < kNameAttempts && !file.Valid(); ++attempt) {
        temp = PathOf(TemporaryName(name));
        file = Owning(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD error = GetLastError();
        if (!file.Valid() && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    if (!file.Valid()) {
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(HandleOf(file), content.data(), static_cast<DWORD>(content.size()),
                        &written, nullptr) &&
              written == content.size() && FlushFileBuffers(HandleOf(file));
    ok = file.Close() && ok;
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

}  // namespace corvane_sim
