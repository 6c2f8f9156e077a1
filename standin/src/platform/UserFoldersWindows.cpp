#include "platform/UserFolders.h"

namespace corvane_sim {

std::optional<std::filesystem::path> UserStateRoot(const EnvironmentLookup& environment)
{
    if (const char* local = environment("LOCALAPPDATA"); local != nullptr && local[0] != '\0') {
        return std::filesystem::path(local);
    }
    return std::nullopt;
}

}  // namespace corvane_sim
