#pragma once

#include <cstdint>
#include <utility>

namespace corvane_sim {

// Owns one open file or folder of the system's (a POSIX descriptor, a Windows
// HANDLE) and closes it when dropped. Held as an integer, so that the headers
// every platform shares need no system header; -1 is "none" on both.
class NativeHandle {
public:
    using Value = std::intptr_t;
    static constexpr Value kNone = -1;

    NativeHandle() = default;
    explicit NativeHandle(Value value) : value_(value) {}
    ~NativeHandle() { Close(); }
    NativeHandle(const NativeHandle&) = delete;
    NativeHandle& operator=(const NativeHandle&) = delete;
    NativeHandle(NativeHandle&& other) noexcept : value_(other.Release()) {}
    NativeHandle& operator=(NativeHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            value_ = other.Release();
        }
        return *this;
    }

    Value Get() const { return value_; }
    bool Valid() const { return value_ != kNone; }
    Value Release() { return std::exchange(value_, kNone); }
    // Closes now, reporting whether the close (and so a delayed write)
    // worked. One implementation per platform.
    bool Close();

private:
    Value value_ = kNone;
};

}  // namespace corvane_sim
