#include "library/Hints.h"

#include "text/PrintableText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace corvane_sim {

namespace {

// Longer than any name a map may hold.
constexpr std::size_t kLongestQuotedName = 255;

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Edits (a character added, dropped or changed) from one name to the
// other, case aside.
std::size_t EditsBetween(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

void SayHint(const std::string& hint)
{
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(hint).second) {
        std::fprintf(stderr, "hint: %s\n", hint.c_str());
    }
}

std::optional<std::string_view> NearestName(std::string_view name, const RegisterMap& map)
{
    // Two edits at most, and fewer than half the name's characters.
    const std::size_t most = std::min<std::size_t>(2, name.size() / 2);
    std::optional<std::string_view> nearest;
    std::size_t fewest = most + 1;
    for (const auto& reg : map.Registers()) {
        const std::size_t edits = EditsBetween(name, reg.name);
        if (edits < fewest) {
            fewest = edits;
            nearest = reg.name;
        }
    }
    return nearest;
}

std::string NameHint(std::string_view name, const RegisterMap& map, const std::string& mapFile,
                     bool reachedDevice)
{
    // A name no map could hold is not quoted back, nor compared with each.
    const bool quotable = name.size() <= kLongestQuotedName;
    std::string hint =
        quotable ? "no register '" + Printable(name) + "' in " : "no register of that name in ";
    if (mapFile.empty()) {
        hint += "the built-in map (CVM_REGISTER_MAP is not set";
        hint += reachedDevice ? "; a device of registers of its own needs its map there)" : ")";
    } else {
        hint += "the map " + Printable(mapFile) + " (CVM_REGISTER_MAP)";
    }
    hint += "; names are case-sensitive";
    if (const auto nearest = quotable ? NearestName(name, map) : std::nullopt) {
        hint += ": did you mean '" + std::string(*nearest) + "'?";
    }
    return hint;
}

std::optional<std::string> StateFolderProblem(Status status,
                                              const std::optional<std::filesystem::path>& folder)
{
    const std::string shown = folder ? Printable(folder->string()) : "(none)";
    switch (status) {
    case Status::StateFolderUnsafe:
        return "the state folder " + shown +
               " is a symbolic link, another user's, or writable by group or others";
    case Status::StateUnreadable: return "the device's state file in " + shown + " cannot be read";
    default: return std::nullopt;
    }
}

}  // namespace corvane_sim
