#include "platform/SmallFile.h"

#include "BoundedRead.h"

#include <filesystem>

namespace corvane_sim {

namespace {

// "cannot be opened: Permission denied", where the system says why.
std::string Because(const char* what, const std::string& reason)
{
    return reason.empty() ? what : what + (": " + reason);
}

}  // namespace

SmallFileText ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    BoundedRead read =
        ReadBounded(NativeHandle(), std::filesystem::path(path).c_str(), Links::Followed, maxBytes);
    switch (read.status) {
    case BoundedRead::Status::Ok: return SmallFileText::Read(std::move(read.content));
    case BoundedRead::Status::Missing: return SmallFileText::Refused("no such file");
    case BoundedRead::Status::TooManyOpenFiles:
    case BoundedRead::Status::CannotOpen:
        return SmallFileText::Refused(Because("cannot be opened", read.reason));
    case BoundedRead::Status::Directory: return SmallFileText::Refused("a directory, not a file");
    case BoundedRead::Status::NotRegular: return SmallFileText::Refused("not a regular file");
    case BoundedRead::Status::TooLarge:
        return SmallFileText::Refused("larger than " + std::to_string(maxBytes) + " bytes");
    case BoundedRead::Status::CannotRead: break;
    }
    return SmallFileText::Refused(Because("cannot be read", read.reason));
}

}  // namespace corvane_sim
