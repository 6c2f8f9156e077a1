#include "platform/FileLock.h"

#include "FolderCommon.h"
#include "WindowsFiles.h"

namespace corvane_sim {

std::optional<FileLock> FileLock::Acquire(const OpenFolder& folder, const std::string& name,
                                          std::chrono::milliseconds patience)
{
    NativeHandle file = Owning(
        CreateFileW(folder.PathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid() || !IsPlainFile(HandleOf(file))) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto delay = std::chrono::milliseconds(1);
    while (true) {
        OVERLAPPED at{};
        if (LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at)) {
            return FileLock(std::move(file));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        BackOff(delay);
    }
}

namespace {

bool ToStart(HANDLE file)
{
    LARGE_INTEGER start{};
    return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

std::string FileLock::Read(std::size_t maxBytes) const
{
    std::string content(maxBytes, '\0');
    DWORD got = 0;
    if (!ToStart(HandleOf(file_)) ||
        !ReadFile(HandleOf(file_), content.data(), static_cast<DWORD>(maxBytes), &got, nullptr)) {
        got = 0;
    }
    content.resize(got);
    return content;
}

bool FileLock::Write(std::string_view content)
{
    DWORD wrote = 0;
    return ToStart(HandleOf(file_)) &&
           WriteFile(HandleOf(file_), content.data(), static_cast<DWORD>(content.size()), &wrote,
                     nullptr) != 0 &&
           wrote == content.size() && SetEndOfFile(HandleOf(file_)) != 0;
}

void FileLock::Release() noexcept
{
    if (file_.Valid()) {
        OVERLAPPED at{};
        UnlockFileEx(HandleOf(file_), 0, 1, 0, &at);
        file_.Close();
    }
}

}  // namespace corvane_sim
