#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace corvane_sim {

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& stem, int version)
{
    const std::string file = "lib" + stem + ".so." + std::to_string(version);
    // Local: the library's symbols must not bind the caller's or other libraries'.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary()
{
    ::dlclose(handle_);
}

SharedLibrary::AnyFunction SharedLibrary::Function(const char* name) const
{
    // POSIX guarantees object and function pointers convert through dlsym.
    return reinterpret_cast<AnyFunction>(::dlsym(handle_, name));
}

std::string SharedLibrary::WhereToGet(const std::string& stem, int version)
{
    const std::string package = "lib" + stem + std::to_string(version);
    return "install " + package + " (Debian: apt install " + package + "), which gives lib" + stem +
           ".so." + std::to_string(version);
}

}  // namespace corvane_sim
