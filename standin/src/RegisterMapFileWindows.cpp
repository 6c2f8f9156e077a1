/*
 * Reads a whole regular file of at most maxBytes into a string, or returns a MapFileError with the
 * reason.
 */
#include "RegisterMapFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace corvane_sim {

std::variant<std::string, MapFileError> ReadMapFileText(const std::string& path,
                                                        std::size_t maxBytes)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) {
        return MapFileError{0, "no such file"};
    }
    if (fs::is_directory(status)) {
        return MapFileError{0, "a directory, not a file"};
    }
    if (!fs::is_regular_file(status)) {
        return MapFileError{0, "not a regular file"};
    }
    const std::string tooLarge = "larger than " + std::to_string(maxBytes) + " bytes";
    if (fs::file_size(path, ec) > maxBytes) {
        return MapFileError{0, tooLarge};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return MapFileError{0, "cannot be opened"};
    }
    // Asks for one byte over the limit, to catch a file that grew after the size check: with
    // maxBytes 100, a count of 101 is refused and 100 passes.
    std::string text(maxBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eof and fail on a normal read, so only bad() signals an
    // error here.
    if (in.bad()) {
        return MapFileError{0, "cannot be read"};
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > maxBytes) {
        return MapFileError{0, tooLarge};
    }
    text.resize(got);
    return text;
}

}  // namespace corvane_sim
