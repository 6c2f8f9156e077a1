#pragma once

#include <string>
#include <string_view>

namespace corvane_sim {

// Text from a file, a variable or a command line made safe to show in a
// one-line message: nothing in it can end the line, move the cursor, or hide
// or reorder what follows on a terminal. Control characters become \t, \n,
// \r or \xNN, bytes that are not UTF-8 \xNN, and C1 controls and invisible
// or direction-changing characters \uNNNN; all else is kept as it is.
std::string Printable(std::string_view text);

}  // namespace corvane_sim
