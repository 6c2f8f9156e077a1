#include "platform/UserFolders.h"

namespace corvane_sim {

std::optional<std::filesystem::path> UserStateRoot(const EnvironmentLookup& environment)
{
    // A relative XDG_STATE_HOME is invalid and ignored.
    if (const char* xdg = environment("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    if (const char* home = environment("HOME"); home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "state";
    }
    return std::nullopt;
}

}  // namespace corvane_sim
