#include "library/HandleTable.h"

namespace corvane_sim {

int HandleTable::Add(OpenDevice device)
{
    const int handle = next_++;
    open_.emplace(handle, std::move(device));
    return handle;
}

bool HandleTable::Remove(int handle)
{
    return open_.erase(handle) == 1;
}

void HandleTable::Clear()
{
    open_.clear();
}

OpenDevice* HandleTable::Find(int handle)
{
    auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

}  // namespace corvane_sim
