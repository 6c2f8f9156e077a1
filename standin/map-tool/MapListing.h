// What corvane-map list prints: each register of a map with where it lies,
// how it is read and what it means, for people or for programs.
#pragma once

#include "registers/Register.h"

#include <iosfwd>
#include <vector>

namespace corvane_sim {

enum class ListFormat {
    Table,
    Csv,
    Json
};

void PrintMapListing(std::ostream& out, ListFormat format, const std::vector<Register>& registers);

}  // namespace corvane_sim
