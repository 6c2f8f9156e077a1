#pragma once

#include "registers/RegisterMap.h"
#include "status/Status.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// A line on standard error, "hint: ...", that says what a code alone cannot:
// the likely cause of a failure and what to do about it. Each is said once a
// process, before the caller reports the code.
void SayHint(const std::string& hint);

// Why a name is no register of the map, which map that is, and the name it
// resembles, if any: names are case-sensitive. `mapFile` is empty for the
// built-in map; `reachedDevice` for a network or serial device, whose map
// the user must give.
std::string NameHint(std::string_view name, const RegisterMap& map, const std::string& mapFile,
                     bool reachedDevice);

// The register of `map` whose name `name` most resembles: the same but for
// case, or but for a character or two; nothing if none is that close.
std::optional<std::string_view> NearestName(std::string_view name, const RegisterMap& map);

// What is wrong with a state folder that failed an open with `status`
// (StateFolderUnsafe, StateUnreadable), in the words the server's error
// line uses too; nothing for any other status.
std::optional<std::string> StateFolderProblem(Status status,
                                              const std::optional<std::filesystem::path>& folder);

}  // namespace corvane_sim
