#include "platform/FileLock.h"

namespace corvane_sim {

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        file_ = std::move(other.file_);
    }
    return *this;
}

FileLock::~FileLock()
{
    Release();
}

}  // namespace corvane_sim
