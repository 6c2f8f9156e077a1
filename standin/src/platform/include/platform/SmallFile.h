#pragma once

#include <cstddef>
#include <string>

namespace corvane_sim {

// A small file read whole: only a regular file of at most maxBytes (a FIFO
// or a device named by mistake would block or never end). Why it is refused
// is in words for the person who named the file: "no such file", "a
// directory, not a file", "not a regular file", "larger than N bytes",
// "cannot be read: ...".
struct SmallFile {
    std::string text;
    std::string problem;  // empty when read
};
SmallFile ReadSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace corvane_sim
