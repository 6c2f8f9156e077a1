/*
 * Keeps open devices in a map keyed by a number that only counts up, so a closed handle stays
 * unknown, even after clear().
 */
#include "HandleTable.h"

namespace corvane_sim {

int HandleTable::add(OpenDevice device) {
    const int handle = next_++;
    open_.emplace(handle, std::move(device));
    return handle;
}

bool HandleTable::remove(int handle) {
    return open_.erase(handle) == 1;
}

void HandleTable::clear() {
    open_.clear();
}

OpenDevice* HandleTable::find(int handle) {
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

}  // namespace corvane_sim
