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

SmallFile ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    BoundedRead read =
        ReadBounded(NativeHandle(), std::filesystem::path(path).c_str(), Links::Followed, maxBytes);
    if (read.status != BoundedRead::Status::Ok) {
        return {{}, Refusal(read.status, read.reason, maxBytes)};
    }
    return {std::move(read.content), {}};
}

}  // namespace corvane_sim
