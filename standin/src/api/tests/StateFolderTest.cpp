#include "Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using corvane_sim::ReadSettings;

struct FolderCase {
    const char* label;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
};

std::ostream& operator<<(std::ostream& os, const FolderCase& c)
{
    return os << c.label;
}

class StateFolderChoice : public ::testing::TestWithParam<FolderCase> {};

TEST_P(StateFolderChoice, FollowsTheEnvironment)
{
    const auto& environment = GetParam().environment;
    const auto folder = ReadSettings([&](const char* name) -> const char* {
                            auto it = environment.find(name);
                            return it == environment.end() ? nullptr : it->second.c_str();
                        }).library.stateFolder;
    ASSERT_EQ(folder.has_value(), GetParam().expected.has_value());
    if (folder) {
        EXPECT_EQ(folder->string(), *GetParam().expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFolderChoice,
    ::testing::Values(
        FolderCase{
            "chosen_folder_wins",
            {{"CVM_SIM_STATE_DIR", "/tmp/sim"}, {"XDG_STATE_HOME", "/x"}, {"HOME", "/home/u"}},
            "/tmp/sim"},
        FolderCase{"chosen_folder_may_be_relative", {{"CVM_SIM_STATE_DIR", "state"}}, "state"},
        FolderCase{"xdg_state_home",
                   {{"XDG_STATE_HOME", "/x/state"}, {"HOME", "/home/u"}},
                   "/x/state/corvane-sim"},
        FolderCase{"empty_chosen_folder_is_unset",
                   {{"CVM_SIM_STATE_DIR", ""}, {"HOME", "/home/u"}},
                   "/home/u/.local/state/corvane-sim"},
        FolderCase{"relative_xdg_is_ignored",
                   {{"XDG_STATE_HOME", "rel"}, {"HOME", "/home/u"}},
                   "/home/u/.local/state/corvane-sim"},
        FolderCase{"home_only", {{"HOME", "/home/u"}}, "/home/u/.local/state/corvane-sim"},
        FolderCase{"nothing_set", {}, std::nullopt},
        FolderCase{"all_empty", {{"XDG_STATE_HOME", ""}, {"HOME", ""}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
