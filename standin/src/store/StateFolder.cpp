#include "store/StateFolder.h"

namespace corvane_sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSubfolder = "corvane-sim";

bool NonEmpty(const char* value)
{
    return value != nullptr && value[0] != '\0';
}

}  // namespace

std::optional<fs::path> ChooseStateFolder(const char* chosen, const EnvironmentLookup& environment)
{
    if (NonEmpty(chosen)) {
        return fs::path(chosen);
    }
#ifdef _WIN32
    if (const char* local = environment("LOCALAPPDATA"); NonEmpty(local)) {
        return fs::path(local) / kSubfolder;
    }
#else
    // A relative XDG_STATE_HOME is invalid and ignored.
    if (const char* xdg = environment("XDG_STATE_HOME"); NonEmpty(xdg) && xdg[0] == '/') {
        return fs::path(xdg) / kSubfolder;
    }
    if (const char* home = environment("HOME"); NonEmpty(home)) {
        return fs::path(home) / ".local" / "state" / kSubfolder;
    }
#endif
    return std::nullopt;
}

}  // namespace corvane_sim
