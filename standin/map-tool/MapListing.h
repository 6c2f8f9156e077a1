// What corvane-map list prints: each register of a map with where it lies,
// how it is read and what it means, for people or for programs.
#pragma once

#include "registers/Register.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane_sim {

enum class ListFormat {
    Table,
    Csv,
    Json
};

// The number a data sheet gives the register at `address` of `kind`:
// 1-9999 for coils, 10001-19999 discrete inputs, 30001-39999 input and
// 40001-49999 holding registers, six digits past those (010000, 309999).
std::string RegisterNumberOf(RegisterKind kind, int address);

void PrintMapListing(std::ostream& out, ListFormat format, const std::vector<Register>& registers);

}  // namespace corvane_sim
