#ifndef CORVANE_SIM_HANDLE_TABLE_H
#define CORVANE_SIM_HANDLE_TABLE_H

#include <cstddef>
#include <map>
#include <optional>

namespace corvane_sim {

// Open handles and the device each refers to. Handles count up from 1 and
// are never handed out twice, so a stale handle can never reach a device
// opened later.
class HandleTable {
public:
    int add(std::size_t deviceIndex);
    // A handle number for something kept elsewhere (a network connection),
    // from the same count, so no two handles ever share a number.
    int reserve();
    bool remove(int handle);
    void clear();
    std::optional<std::size_t> deviceOf(int handle) const;

private:
    std::map<int, std::size_t> open_;
    int next_ = 1;
};

}  // namespace corvane_sim

#endif
