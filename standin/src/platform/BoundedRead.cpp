#include "BoundedRead.h"

namespace corvane_sim {

BoundedRead ReadBounded(const NativeHandle& folder, const std::filesystem::path::value_type* path,
                        Links links, std::size_t maxBytes)
{
    // One object from the open to the return, which is then not moved.
    BoundedRead read = OpenBounded(folder, path, links, maxBytes);
    if (read.status != BoundedRead::Status::Ok) {
        return read;
    }
    std::string reason;
    read.status = ReadToEnd(read.size, maxBytes, read.content, [&](char* buffer, std::size_t room) {
        return ReadSome(read.file, buffer, room, reason);
    });
    if (read.status != BoundedRead::Status::Ok) {
        read.content = std::string();
        read.file = NativeHandle();
        read.stamp = FileStamp();
        if (read.status == BoundedRead::Status::CannotRead) {
            read.reason = std::move(reason);
        }
    }
    return read;
}

}  // namespace corvane_sim
