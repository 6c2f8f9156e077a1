#include "platform/SharedLibrary.h"

#include <windows.h>

#include <string>

namespace corvane_sim {

namespace {

// The folder of the module (DLL or program) this code is linked into, with
// its trailing backslash; empty if Windows cannot say.
std::wstring OwnFolder()
{
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&OwnFolder), &self)) {
        return {};
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& stem, int version)
{
    const std::string file = "lib" + stem + "-" + std::to_string(version) + ".dll";
    const std::wstring wide(file.begin(), file.end());
    // Beside CorvaneM.dll, where the package puts it; else where Windows
    // looks for a program's DLLs, but never the current folder, from which
    // anyone could hand us a library.
    HMODULE handle = nullptr;
    if (const std::wstring folder = OwnFolder(); !folder.empty()) {
        handle =
            ::LoadLibraryExW((folder + wide).c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    if (handle == nullptr) {
        handle = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    }
    if (handle == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary()
{
    ::FreeLibrary(static_cast<HMODULE>(handle_));
}

SharedLibrary::AnyFunction SharedLibrary::Function(const char* name) const
{
    // void (*)() converts to and from any function pointer type.
    return reinterpret_cast<AnyFunction>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string SharedLibrary::WhereToGet(const std::string& stem, int version)
{
    return "lib" + stem + "-" + std::to_string(version) +
           ".dll belongs beside CorvaneM.dll, as the ZIP package has it";
}

}  // namespace corvane_sim
