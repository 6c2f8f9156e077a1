#pragma once

#include "platform/UserFolders.h"

#include <filesystem>
#include <optional>

namespace corvane_sim {

inline constexpr const char* kStateFolderVariable = "CVM_SIM_STATE_DIR";

// Where simulated devices keep their state: CVM_SIM_STATE_DIR when set, else
// corvane-sim/ in the user's state folder (UserStateRoot: $XDG_STATE_HOME, or
// ~/.local/state; %LOCALAPPDATA% on Windows). Nothing when no folder can be
// named.
std::optional<std::filesystem::path> ChooseStateFolder(const EnvironmentLookup& environment);

}  // namespace corvane_sim
