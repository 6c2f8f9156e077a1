#include "BoundedRead.h"

namespace corvane_sim {

BoundedRead ReadBounded(const NativeHandle& folder, const std::filesystem::path::value_type* path,
                        Links links, std::size_t maxBytes)
{
    BoundedRead read = OpenBounded(folder, path, links, maxBytes);
    if (read.status != BoundedRead::Status::Ok) {
        return read;
    }
    std::string reason;
    const auto status = ReadToEnd(
        read.size, maxBytes, read.content,
        [&](char* buffer, std::size_t room) { return ReadSome(read.file, buffer, room, reason); });
    if (status != BoundedRead::Status::Ok) {
        BoundedRead failed;
        failed.status = status;
        if (status == BoundedRead::Status::CannotRead) {
            failed.reason = std::move(reason);
        }
        return failed;
    }
    return read;
}

}  // namespace corvane_sim
