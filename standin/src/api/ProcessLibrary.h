#pragma once

#include "library/Library.h"

namespace corvane_sim {

// The library the exported functions work on: built at first use from the
// process's settings, with the map they name, or the built-in one. A map
// that cannot be used refuses every open, naming the variable, the file, the
// line and why.
Library& ProcessLibrary();

}  // namespace corvane_sim
