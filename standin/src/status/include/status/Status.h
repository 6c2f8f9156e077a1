#pragma once

#include <iosfwd>
#include <stdexcept>

namespace corvane_sim {

// What came of an operation below the exported functions, which return it as
// the library's code: each status has that code's number (the list is in
// corvane_sim/ErrorCodeList.def).
enum class Status : int {
    Ok = 0,
#define CVM_SIM_ERROR_CODE(constant, number, status, meaning) status = number,
#include "corvane_sim/ErrorCodeList.def"
#undef CVM_SIM_ERROR_CODE
};

// Its name and number, for messages and test failures: "StateNotSaved (1029)".
std::ostream& operator<<(std::ostream& out, Status status);

// Thrown where a status must cross code that only returns values (a store's
// Load, say); caught and returned as the status above it.
class Failure : public std::runtime_error {
public:
    explicit Failure(Status status) : std::runtime_error("operation failed"), status_(status) {}
    Status GetStatus() const noexcept { return status_; }

private:
    Status status_;
};

// The status `operation` returns, or the one of the Failure it throws: the
// one place a Failure turns back into a Status, at each boundary that
// answers with one (a register access, a reply on the wire, an open).
template <typename Operation>
Status StatusOf(Operation&& operation)
{
    try {
        return operation();
    } catch (const Failure& failure) {
        return failure.GetStatus();
    }
}

}  // namespace corvane_sim
