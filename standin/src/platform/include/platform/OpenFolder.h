#pragma once

#include "platform/NativeHandle.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// Creates the folder and any missing parents, each owner-only (0700). True
// when the folder is there afterwards.
bool MakePrivateFolder(const std::filesystem::path& folder);

// One version of a file, to tell later whether the name still holds it.
// Files are replaced by renaming a new one over them; the file the stamp was
// taken from is kept open meanwhile, so no new file can be given its inode.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedNs = 0;
    long long changedNs = 0;
    std::shared_ptr<const void> keptOpen;
};

struct FileRead {
    // Unreadable: there, but not a regular file this user may read (its
    // permissions, a folder, a symbolic link). TooLarge: more than asked for.
    // TooManyOpenFiles: no file descriptor (or handle) was free to open it.
    enum class Status {
        Ok,
        Missing,
        Unreadable,
        TooLarge,
        TooManyOpenFiles
    };
    Status status;
    std::string content;
    // Of the file read, where the platform gives one.
    std::optional<FileStamp> stamp = {};
};

// A state folder, checked and opened for the files in it. On POSIX the
// folder is opened once and every file is reached through that descriptor,
// so nobody can swap it (for a link to elsewhere, say) between the check and
// the use. Symbolic links in it are never followed, and no file in it is
// ever replaced but by renaming a new one of ours over it.
class OpenFolder {
public:
    enum class Status {
        Ok,
        // Nothing at its name, or something that is not a folder (a file,
        // or a file in its path): no folder there, and none was made.
        Missing,
        // A symbolic link, not the user's own, or writable by group or
        // others: someone else could put files in it.
        Unsafe,
        // Perhaps there, but it cannot be opened (its permissions or those
        // of a folder above it, an I/O error): what it holds is unknown.
        Unreadable,
        // No file descriptor (or handle) was free to open it.
        TooManyOpenFiles,
    };

    // With `create`, a missing folder is made first (MakePrivateFolder).
    OpenFolder(const std::filesystem::path& folder, bool create);
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    Status GetStatus() const { return status_; }

    // The file called `name`, if it holds at most maxBytes.
    FileRead Read(const std::string& name, std::size_t maxBytes) const;
    // Whether `name` is still the file, unchanged, that `stamp` was taken
    // from: one look at it, no link followed. False when unsure.
    bool StillHolds(const std::string& name, const FileStamp& stamp) const;

    // Writes `content` to a new file of a name no other file has (owner-only),
    // flushes it to the disk and renames it over `name`: a reader sees the old
    // file or the new one, never part of one, even if this process dies half
    // way. False, with nothing left behind, if any step fails.
    bool Replace(const std::string& name, std::string_view content) const;

    enum class Move {
        Done,
        NameTaken,
        Failed
    };
    // Renames `from` to `to` unless a file called `to` is there already.
    Move MoveToNewName(const std::string& from, const std::string& to) const;

private:
    friend class FileLock;
    std::filesystem::path PathOf(const std::string& name) const { return path_ / name; }

    std::filesystem::path path_;
    Status status_ = Status::Missing;
    // Where files are reached through the open folder (POSIX); none elsewhere.
    NativeHandle folder_;
};

}  // namespace corvane_sim
