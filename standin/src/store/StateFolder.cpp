#include "store/StateFolder.h"

namespace corvane_sim {

std::optional<std::filesystem::path> ChooseStateFolder(const char* chosen,
                                                       const EnvironmentLookup& environment)
{
    if (chosen != nullptr && *chosen) {
        return std::filesystem::path(chosen);
    }
    if (auto root = UserStateRoot(environment)) {
        return *root / "corvane-sim";
    }
    return std::nullopt;
}

}  // namespace corvane_sim
