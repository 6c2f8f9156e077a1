#include "platform/SmallFile.h"

#include "BoundedRead.h"

#include <algorithm>
#include <filesystem>

namespace corvane_sim {

namespace {

// "cannot be opened: Permission denied", where the system says why.
std::string Because(const char* what, const std::string& reason)
{
    return reason.empty() ? what : what + (": " + reason);
}

std::string Refusal(BoundedRead::Status status, const std::string& reason, std::size_t maxBytes)
{
    switch (status) {
    case BoundedRead::Status::Ok: return {};
    case BoundedRead::Status::Missing: return "no such file";
    case BoundedRead::Status::TooManyOpenFiles:
    case BoundedRead::Status::CannotOpen: return Because("cannot be opened", reason);
    case BoundedRead::Status::Directory: return "a directory, not a file";
    case BoundedRead::Status::NotRegular: return "not a regular file";
    case BoundedRead::Status::TooLarge: return "larger than " + std::to_string(maxBytes) + " bytes";
    case BoundedRead::Status::CannotRead: break;
    }
    return Because("cannot be read", reason);
}

}  // namespace

SmallFileReader::SmallFileReader(const std::string& path, std::size_t maxBytes)
    : maxBytes_(maxBytes)
{
    BoundedRead opened =
        OpenBounded(NativeHandle(), std::filesystem::path(path).c_str(), Links::Followed, maxBytes);
    if (opened.status != BoundedRead::Status::Ok) {
        problem_ = Refusal(opened.status, opened.reason, maxBytes);
        return;
    }
    file_ = std::move(opened.file);
    sizeSeen_ = opened.size;
}

std::size_t SmallFileReader::Read(char* buffer, std::size_t room)
{
    if (!problem_.empty() || room == 0) {
        return 0;
    }
    // A byte more than the limit is asked for, so that a file grown past it
    // shows.
    std::string reason;
    const long long n = ReadSome(file_, buffer, std::min(room, maxBytes_ + 1 - got_), reason);
    if (n < 0) {
        problem_ = Refusal(BoundedRead::Status::CannotRead, reason, maxBytes_);
        return 0;
    }
    got_ += static_cast<std::size_t>(n);
    if (got_ > maxBytes_) {
        problem_ = Refusal(BoundedRead::Status::TooLarge, {}, maxBytes_);
        return 0;
    }
    return static_cast<std::size_t>(n);
}

}  // namespace corvane_sim
