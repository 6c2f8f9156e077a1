#include "FolderCommon.h"

#include <algorithm>
#include <random>
#include <thread>

namespace corvane_sim {

namespace fs = std::filesystem;

void BackOff(std::chrono::milliseconds& delay)
{
    std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, std::chrono::milliseconds(20));
}

fs::path WithoutTrailing(const fs::path& folder)
{
    fs::path path = folder;
    while ((!path.has_filename() || path.filename() == ".") && path.has_relative_path() &&
           !path.parent_path().empty()) {
        path = path.parent_path();
    }
    return path;
}

std::string TemporaryName(const std::string& name)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random([] {
        std::random_device device;
        return device();
    }());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string temp = name + ".tmp-";
    for (int i = 0; i < 8; ++i) {
        temp += kLetters[pick(random)];
    }
    return temp;
}

FileRead::Status FileReadStatus(BoundedRead::Status status)
{
    switch (status) {
    case BoundedRead::Status::Ok: return FileRead::Status::Ok;
    case BoundedRead::Status::Missing: return FileRead::Status::Missing;
    case BoundedRead::Status::TooManyOpenFiles: return FileRead::Status::TooManyOpenFiles;
    case BoundedRead::Status::TooLarge: return FileRead::Status::TooLarge;
    case BoundedRead::Status::CannotOpen:
    case BoundedRead::Status::Directory:
    case BoundedRead::Status::NotRegular:
    case BoundedRead::Status::CannotRead: break;
    }
    return FileRead::Status::Unreadable;
}

}  // namespace corvane_sim
