#include "support/ScopedEnvironment.h"

#include <cstdlib>

namespace support {

namespace {

void Set(const std::string& name, const std::optional<std::string>& value)
{
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(
    const std::map<std::string, std::optional<std::string>>& changes)
{
    for (const auto& [name, value] : changes) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        Set(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : saved_) {
        Set(name, value);
    }
}

}  // namespace support
