// Environment variables changed for as long as an object lives, for code that
// reads them in this process.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace support {

// Sets variables (or, with no value, unsets them) while alive, then puts
// back what was there.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& changes);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace support
