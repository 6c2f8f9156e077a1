#include "BoundedRead.h"

#include "WindowsFiles.h"

#include <algorithm>

namespace corvane_sim {

namespace {

BoundedRead Failed(BoundedRead::Status status)
{
    BoundedRead read;
    read.status = status;
    return read;
}

}  // namespace

BoundedRead OpenBounded(const NativeHandle&, const wchar_t* path, Links links, std::size_t maxBytes)
{
    // Readers take no lock. Sharing delete lets a writer rename a new file
    // over this one while it is read; the C runtime's open would not. Backup
    // semantics open a folder too, so that it can be told from a file.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                        (links == Links::NotFollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    NativeHandle file = Owning(CreateFileW(path, GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, flags, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        return Failed(NotFound(error)                      ? BoundedRead::Status::Missing
                      : error == ERROR_TOO_MANY_OPEN_FILES ? BoundedRead::Status::TooManyOpenFiles
                                                           : BoundedRead::Status::CannotOpen);
    }
    const HANDLE h = HandleOf(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK) {
        return Failed(BoundedRead::Status::NotRegular);
    }
    if (!GetFileInformationByHandle(h, &info)) {
        return Failed(BoundedRead::Status::CannotRead);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failed(BoundedRead::Status::Directory);
    }
    if (IsReparsePoint(info.dwFileAttributes)) {
        return Failed(BoundedRead::Status::NotRegular);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
        return Failed(BoundedRead::Status::CannotRead);
    }
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        return Failed(BoundedRead::Status::TooLarge);
    }
    BoundedRead read;
    read.status = BoundedRead::Status::Ok;
    read.file = std::move(file);
    read.size = static_cast<std::size_t>(size.QuadPart);
    return read;
}

long long ReadSome(const NativeHandle& file, char* buffer, std::size_t room, std::string&)
{
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(room, MAXDWORD));
    DWORD n = 0;
    if (!ReadFile(HandleOf(file), buffer, want, &n, nullptr)) {
        return -1;
    }
    return n;
}

}  // namespace corvane_sim
