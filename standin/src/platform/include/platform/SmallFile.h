#pragma once

#include "platform/NativeHandle.h"

#include <cstddef>
#include <string>

namespace corvane_sim {

// A small file read in pieces, as it is taken in: only a regular file of at
// most maxBytes (a FIFO or a device named by mistake would block or never
// end). Why it is refused is in words for the person who named the file:
// "no such file", "a directory, not a file", "not a regular file", "larger
// than N bytes", "cannot be read: ...".
class SmallFileReader {
public:
    SmallFileReader(const std::string& path, std::size_t maxBytes);

    // Why the file is refused, when opened or by a read since; empty while
    // it is not.
    const std::string& Problem() const { return problem_; }

    // Its size when opened (0 when refused).
    std::size_t SizeSeen() const { return sizeSeen_; }

    // Up to `room` bytes of the file, in turn: how many, 0 at its end or
    // once it is refused. A file that grew past maxBytes since it was
    // opened is refused as larger.
    std::size_t Read(char* buffer, std::size_t room);

private:
    NativeHandle file_;
    std::size_t maxBytes_;
    std::size_t sizeSeen_ = 0;
    std::size_t got_ = 0;
    std::string problem_;
};

}  // namespace corvane_sim
