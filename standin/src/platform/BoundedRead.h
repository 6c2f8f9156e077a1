#pragma once

#include "platform/NativeHandle.h"
#include "platform/OpenFolder.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>

namespace corvane_sim {

// A file read whole if it holds at most maxBytes: the one reading core behind
// OpenFolder::Read and ReadSmallFile, each of which words its outcome its
// own way. Only a regular file is read: a FIFO or a device named by
// mistake would block or never end. One implementation per platform.
struct BoundedRead {
    enum class Status {
        Ok,
        Missing,
        // No file descriptor (or handle) was free to open it.
        TooManyOpenFiles,
        CannotOpen,
        Directory,
        NotRegular,
        TooLarge,
        CannotRead
    };
    Status status = Status::CannotOpen;
    std::string content;
    // The system's words for why it could not be opened or read, where the
    // platform gives them; empty otherwise.
    std::string reason;
    // Ok: the file read, still open, and what it was when opened (where the
    // platform tells; `keptOpen` is left to the caller).
    NativeHandle file;
    FileStamp stamp;
    // Its size when opened.
    std::size_t size = 0;
};

enum class Links {
    Followed,
    // A link at the name itself is refused, never read through.
    NotFollowed
};

// `path` is taken relative to `folder` where the platform opens files through
// an open folder (POSIX); with no folder, or on Windows, it is a path.
BoundedRead ReadBounded(const NativeHandle& folder, const std::filesystem::path::value_type* path,
                        Links links, std::size_t maxBytes);

// Opens the file as ReadBounded does and reads none of it: Ok with `file`,
// `stamp` and `size` set, or the refusal ReadBounded would give before reading.
BoundedRead OpenBounded(const NativeHandle& folder, const std::filesystem::path::value_type* path,
                        Links links, std::size_t maxBytes);

// Up to `room` bytes of an open file into `buffer`: how many, 0 at its end,
// or a negative number when the read failed, `reason` then the system's
// words for why where the platform gives them.
long long ReadSome(const NativeHandle& file, char* buffer, std::size_t room, std::string& reason);

// Reads a file whose size was `seenSize` when opened into `content`, to its
// end, at most maxBytes: a byte more than the size seen is asked for, so a
// file that grew since shows. `readSome(buffer, size)` gives the bytes read,
// 0 at the end, or a negative number when the read failed. Ok, TooLarge or
// CannotRead.
template <typename ReadSome>
BoundedRead::Status ReadToEnd(std::size_t seenSize, std::size_t maxBytes, std::string& content,
                              ReadSome readSome)
{
    content.assign(seenSize + 1, '\0');
    std::size_t got = 0;
    while (true) {
        if (got == content.size()) {
            if (got > maxBytes) {
                return BoundedRead::Status::TooLarge;
            }
            content.resize(std::min(2 * got, maxBytes + 1));
        }
        const auto n = readSome(&content[got], content.size() - got);
        if (n < 0) {
            return BoundedRead::Status::CannotRead;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    content.resize(got);
    return BoundedRead::Status::Ok;
}

}  // namespace corvane_sim
