#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace corvane_sim {

// Looks up an environment variable; null when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The folder the user's programs keep their state under, as the platform
// names it: $XDG_STATE_HOME (when absolute), else ~/.local/state; on Windows
// %LOCALAPPDATA%. Empty variables count as unset. Nothing when the
// environment names none.
std::optional<std::filesystem::path> UserStateRoot(const EnvironmentLookup& environment);

}  // namespace corvane_sim
