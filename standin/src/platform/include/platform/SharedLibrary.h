#pragma once

#include <memory>
#include <string>

namespace corvane_sim {

// A shared library loaded at run time, unloaded when dropped.
class SharedLibrary {
public:
    // Loads the library `stem` of major version `version` by the name the
    // system gives it (libmodbus.so.5, libmodbus-5.dll), its symbols kept
    // from binding anyone else's; nullptr if it cannot be loaded. On Windows
    // it is looked for beside the DLL this code is in first.
    static std::unique_ptr<SharedLibrary> Open(const std::string& stem, int version);
    // Where a user gets the library Open() did not find, in words: the
    // package to install, or the folder it belongs in.
    static std::string WhereToGet(const std::string& stem, int version);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The function called `name`, or nullptr.
    template <typename Fn>
    bool Resolve(const char* name, Fn& fn) const
    {
        fn = reinterpret_cast<Fn>(Function(name));
        return fn != nullptr;
    }

private:
    using AnyFunction = void (*)();
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    AnyFunction Function(const char* name) const;
    void* handle_;
};

}  // namespace corvane_sim
