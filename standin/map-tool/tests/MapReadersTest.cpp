// Every program that reads a map reads every shipped map alike: the
// library, the built-in map's table maker and bash completion (through
// corvane-map) find the same registers, and completion offers just the
// names the programs can read or write. The built-in map's table is what
// the maker makes of its file.
#include "mapfile/RegisterMapFile.h"
#include "registers/RegisterAccess.h"
#include "support/Files.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace corvane_sim;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ShippedMaps()
{
    std::vector<std::string> maps;
    std::istringstream in(SHIPPED_MAPS);
    for (std::string path; std::getline(in, path, '|');) {
        maps.push_back(path);
    }
    return maps;
}

class ShippedMap : public testing::TestWithParam<std::string> {
protected:
    // The library's own reading: the names of all, of the readable, of the writable.
    void SetUp() override
    {
        const auto loaded = LoadRegisterMapFile(GetParam());
        const auto* map = std::get_if<MapFile>(&loaded);
        ASSERT_NE(map, nullptr) << Describe(GetParam(), std::get<MapFileError>(loaded));
        for (const Register& reg : map->registers) {
            all_.emplace_back(reg.name);
            if (CanRead(reg)) {
                readable_.emplace_back(reg.name);
            }
            if (CanWrite(reg)) {
                writable_.emplace_back(reg.name);
            }
        }
    }
    std::vector<std::string> all_;
    std::vector<std::string> readable_;
    std::vector<std::string> writable_;
};

TEST_P(ShippedMap, TheTableMakerFindsTheLibrarysRegisters)
{
    const auto made = support::RunProcess({BUILTIN_ROWS, GetParam()});
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> names;
    const std::regex row("BuiltinRow\\(\"([^\"]+)\"");
    for (const auto& line : Lines(made.out)) {
        std::smatch found;
        if (std::regex_search(line, found, row)) {
            names.push_back(found[1]);
        }
    }
    EXPECT_EQ(names, all_);
}

TEST_P(ShippedMap, CorvaneMapNamesWhatTheProgramsCanUse)
{
    const auto all = support::RunProcess({CORVANE_MAP, "names", GetParam()});
    const auto readable = support::RunProcess({CORVANE_MAP, "names", GetParam(), "--readable"});
    const auto writable = support::RunProcess({CORVANE_MAP, "names", GetParam(), "--writable"});
    EXPECT_EQ(Lines(all.out), all_) << all.err;
    EXPECT_EQ(Lines(readable.out), readable_) << readable.err;
    EXPECT_EQ(Lines(writable.out), writable_) << writable.err;
}

TEST_P(ShippedMap, CorvaneMapTakesItAndListsEveryRow)
{
    const auto check = support::RunProcess({CORVANE_MAP, "check", GetParam()});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, GetParam() + ": a map the library takes, of " +
                             std::to_string(all_.size()) + " registers\n");
    const auto listed = support::RunProcess({CORVANE_MAP, "list", GetParam(), "--format", "csv"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> names;
    for (const auto& line : Lines(listed.out)) {
        names.push_back(line.substr(0, line.find(',')));
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "name");
    names.erase(names.begin());
    EXPECT_EQ(names, all_);
}

// What bash offers for NAME with the map as CVM_REGISTER_MAP.
std::vector<std::string> Offered(const std::string& program, const std::string& map)
{
    const std::string function = program == "read-name" ? "_cvm_read_name" : "_cvm_write_name";
    const std::string script = "source '" + std::string(COMPLETION_SCRIPT) + "'; COMP_WORDS=(" +
                               program + " ''); COMP_CWORD=1; " + function +
                               "; printf '%s\\n' \"${COMPREPLY[@]}\"";
    support::ProcessOptions options;
    options.environment["CVM_REGISTER_MAP"] = map;
    options.environment["PATH"] =
        std::filesystem::path(CORVANE_MAP).parent_path().string() + ":" + std::getenv("PATH");
    auto lines = Lines(support::RunProcess({"bash", "-c", script}, options).out);
    lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
    return lines;
}

TEST_P(ShippedMap, CompletionOffersWhatTheProgramsCanUse)
{
    if (std::string(COMPLETION_SCRIPT).empty()) {
        GTEST_SKIP() << "no bash completion in this build";
    }
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sorted(Offered("read-name", GetParam())), sorted(readable_));
    EXPECT_EQ(sorted(Offered("write-name", GetParam())), sorted(writable_));
}

INSTANTIATE_TEST_SUITE_P(Maps, ShippedMap, testing::ValuesIn(ShippedMaps()), [](const auto& info) {
    const std::filesystem::path path(info.param);
    std::string name = path.parent_path().filename().string() + "_" + path.stem().string();
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

// The table compiled in is what the maker makes of the built-in map's file
// now: remade by `cmake --build BUILD --target builtin-map-rows`.
TEST(BuiltinMapTable, IsTheTableMadeOfItsFile)
{
    const auto made = support::RunProcess({BUILTIN_ROWS, BUILTIN_CSV});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, support::ContentOf(BUILTIN_ROWS_INC))
        << "run: cmake --build BUILD --target builtin-map-rows";
}

}  // namespace
