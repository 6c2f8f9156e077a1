#pragma once

#include <stdexcept>

namespace corvane_sim {

// Thrown by a register store that could not load, save or refresh (a
// network device that did not answer, a state file that could not be
// written, say); the exported function returns its code.
class StoreFailure : public std::runtime_error {
public:
    explicit StoreFailure(int code) : std::runtime_error("register store failed"), code_(code) {}
    int Code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace corvane_sim
