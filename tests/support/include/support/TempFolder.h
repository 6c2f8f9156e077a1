// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
#pragma once

#include <string>

namespace support {

class TempFolder {
public:
    // `prefix` names the folder, so a leftover one tells whose it was.
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace support
