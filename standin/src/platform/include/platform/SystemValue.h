#pragma once

#include <cstdint>
#include <utility>

namespace corvane_sim {

// Owns one object of the system's held as an integer (a POSIX descriptor, a
// Windows HANDLE or SOCKET), so that the headers every platform shares need
// no system header, and closes it when dropped; -1 is "none" on all. `Kind`
// says what it is: each kind's Close() is written per platform.
template <typename Kind>
class SystemValue {
public:
    using Value = std::intptr_t;
    static constexpr Value kNone = -1;

    SystemValue() = default;
    explicit SystemValue(Value value) : value_(value) {}
    ~SystemValue() { Close(); }
    SystemValue(const SystemValue&) = delete;
    SystemValue& operator=(const SystemValue&) = delete;
    SystemValue(SystemValue&& other) noexcept : value_(other.Release()) {}
    SystemValue& operator=(SystemValue&& other) noexcept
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
    // Closes now, reporting whether the close worked.
    bool Close();

private:
    Value value_ = kNone;
};

}  // namespace corvane_sim
