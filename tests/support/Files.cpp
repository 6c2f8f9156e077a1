/*
 * Reads and writes whole files byte for byte and lists a folder's entry names; a file that cannot
 * be opened reads as empty.
 */
#include "support/Files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace support {

namespace fs = std::filesystem;

std::string ContentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& file, const std::string& content)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace support
