// Files and folders as tests set them up and look at them afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace support {

// Everything the file holds, byte for byte; empty when it cannot be read.
std::string ContentOf(const std::filesystem::path& file);

// Makes `file` (or empties it) and writes `content` into it, byte for byte.
void WriteFile(const std::filesystem::path& file, const std::string& content);

// The names of the entries in `folder`, sorted. Throws when it cannot be read.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

}  // namespace support
