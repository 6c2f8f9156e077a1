#include "HandleTable.h"

namespace corvane_sim {

int HandleTable::add(std::size_t deviceIndex) {
    const int handle = next_++;
    open_.emplace(handle, deviceIndex);
    return handle;
}

int HandleTable::reserve() {
    return next_++;
}

bool HandleTable::remove(int handle) {
    return open_.erase(handle) == 1;
}

void HandleTable::clear() {
    open_.clear();
}

std::optional<std::size_t> HandleTable::deviceOf(int handle) const {
    auto it = open_.find(handle);
    if (it == open_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace corvane_sim
