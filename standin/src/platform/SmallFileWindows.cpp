#include "platform/SmallFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace corvane_sim {

SmallFileText ReadSmallFile(const std::string& path, std::size_t maxBytes)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) {
        return SmallFileText::Refused("no such file");
    }
    if (fs::is_directory(status)) {
        return SmallFileText::Refused("a directory, not a file");
    }
    if (!fs::is_regular_file(status)) {
        return SmallFileText::Refused("not a regular file");
    }
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    if (fs::file_size(path, ec) > maxBytes) {
        return SmallFileText::Refused(tooLarge);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return SmallFileText::Refused("cannot be opened");
    }
    std::string text(maxBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        return SmallFileText::Refused("cannot be read");
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > maxBytes) {
        return SmallFileText::Refused(tooLarge);
    }
    text.resize(got);
    return SmallFileText::Read(std::move(text));
}

}  // namespace corvane_sim
