// The name a hint offers for a name the map lacks: the same but for case,
// or but for a character or two, and none for a name like no other.
#include "library/Hints.h"
#include "registers/RegisterMap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using namespace corvane_sim;

TEST(NearestName, IsTheNameMeant)
{
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"setpoint", "SETPOINT"},
        {"SetPoint", "SETPOINT"},
        {"SETPOIN", "SETPOINT"},
        {"SETPIONT", "SETPOINT"},
        {"AIN", "AIN0"},
        {"DAC2", "DAC0"},
        {"SERIAL_NUMBR", "SERIAL_NUMBER"},
        {"NOPE", std::nullopt},
        {"X", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, nearest] : cases) {
        EXPECT_EQ(NearestName(name, StandardRegisterMap()), nearest) << name;
    }
}

TEST(NameHint, SaysWhichMapAndWhatToDo)
{
    EXPECT_EQ(NameHint("setpoint", StandardRegisterMap(), "", false),
              "no register 'setpoint' in the built-in map (CVM_REGISTER_MAP is not set); names "
              "are case-sensitive: did you mean 'SETPOINT'?");
    EXPECT_EQ(NameHint("LEVEL", StandardRegisterMap(), "", true),
              "no register 'LEVEL' in the built-in map (CVM_REGISTER_MAP is not set; a device of "
              "registers of its own needs its map there); names are case-sensitive");
    EXPECT_EQ(NameHint("A\nB", StandardRegisterMap(), "/maps/tank\n.csv", true),
              "no register 'A\\nB' in the map /maps/tank\\n.csv (CVM_REGISTER_MAP); names are "
              "case-sensitive");
}

}  // namespace
