#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace corvane_sim {

// A small file read whole, or why it was not: "no such file", "a directory,
// not a file", "not a regular file", "larger than N bytes", "cannot be
// read: ..." (words for the person who named the file).
struct SmallFileText {
    std::optional<std::string> text;
    std::string problem;

    static SmallFileText Read(std::string text) { return {std::move(text), {}}; }
    static SmallFileText Refused(std::string problem) { return {std::nullopt, std::move(problem)}; }
};

// Only a regular file of at most maxBytes: a FIFO or a device named by
// mistake would block or never end. One implementation per platform.
SmallFileText ReadSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace corvane_sim
