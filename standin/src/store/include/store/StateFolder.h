#pragma once

#include "platform/UserFolders.h"

#include <filesystem>
#include <optional>

namespace corvane_sim {

// Where simulated devices keep their state: `chosen`, the folder the user
// named for it, when given (not null or empty); else corvane-sim/ in the
// user's state folder, which `environment` gives (UserStateRoot:
// $XDG_STATE_HOME, or ~/.local/state; %LOCALAPPDATA% on Windows). Nothing
// when no folder can be named.
std::optional<std::filesystem::path> ChooseStateFolder(const char* chosen,
                                                       const EnvironmentLookup& environment);

}  // namespace corvane_sim
