// Where a simulated device serves a map's SunSpec models: laid out as a
// SunSpec device lists them, from 40000 unless the map's own holding
// registers are there.
#include "mapfile/ChosenRegisterMap.h"
#include "mapfile/RegisterMapFile.h"
#include "registers/SunSpecLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using namespace corvane_sim;

RegisterMap MapOf(const std::string& rows)
{
    auto parsed = ParseRegisterMap(
        "name,address,type,access,default,sunspec_model,sunspec_instance\n" + rows);
    if (const auto* error = std::get_if<MapFileError>(&parsed)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->reason;
        return RegisterMap(std::vector<Register>{});
    }
    return MapOfFile(std::get<MapFile>(std::move(parsed)));
}

TEST(SunSpecLayout, ModelsFollowTheMarkerInTheOrderTheMapNamesThem)
{
    const RegisterMap map = MapOf(
        "W,14,INT16,read,5,103,\n"
        "DA,66,UINT16,read-write,1,1,\n"
        "DCA_2,39,UINT16,read,7,160,2\n"
        "EVT,40,UINT32,read,0,103,\n");
    const auto layout = LayOutSunSpec(map.Registers());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->base, 40000);
    struct Laid {
        int id, instance, address, length;
    };
    const std::vector<Laid> expected{
        {103, 1, 40002, 40}, {1, 1, 40044, 65}, {160, 1, 40111, 0}, {160, 2, 40113, 38}};
    ASSERT_EQ(layout->models.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout->models[i].id, expected[i].id);
        EXPECT_EQ(layout->models[i].instance, expected[i].instance);
        EXPECT_EQ(layout->models[i].address, expected[i].address);
        EXPECT_EQ(layout->models[i].length, expected[i].length);
    }
    EXPECT_EQ(layout->End(), 40155);  // past the end marker, at 40153

    // Served: the marker, each header, the rows where their model is, zeros
    // between, the end.
    const ServedMap served = ServedLayout(map);
    ASSERT_TRUE(served.map);
    EXPECT_EQ(served.map->StateTag(), map.StateTag());
    const auto at = [&](int address) { return served.map->FindCovering(address); };
    ASSERT_NE(at(40000), nullptr);
    EXPECT_EQ(at(40000)->defaultValue, 0x53756E53);
    EXPECT_EQ(at(40002)->defaultValue, 103 * 65536 + 40);
    EXPECT_EQ(at(40016)->name, "W");
    EXPECT_EQ(at(40015)->defaultValue, 0);
    EXPECT_EQ(at(40042)->name, "EVT");
    EXPECT_EQ(at(40110)->name, "DA");
    EXPECT_EQ(at(40111)->defaultValue, 160 * 65536 + 0);
    EXPECT_EQ(at(40152)->name, "DCA_2");
    EXPECT_EQ(at(40151)->defaultValue, 0);
    EXPECT_EQ(at(40153)->defaultValue, 0xFFFF0000);
    // The same registers first, in the same order: the map's state files.
    ASSERT_GE(served.map->Registers().size(), map.Registers().size());
    for (std::size_t i = 0; i < map.Registers().size(); ++i) {
        EXPECT_EQ(served.map->Registers()[i].name, map.Registers()[i].name);
    }
}

TEST(SunSpecLayout, MovesPastTheMapsOwnRegistersOrSaysItCannot)
{
    const RegisterMap at40000 = MapOf("W,14,INT16,read,0,103,\nOWN,40010,UINT16,read,0,,\n");
    const auto layout = LayOutSunSpec(at40000.Registers());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->base, 0);

    const RegisterMap everywhere = MapOf(
        "W,14,INT16,read,0,103,\nA,40000,UINT16,read,0,,\n"
        "B,0,UINT16,read,0,,\nC,50010,UINT16,read,0,,\n");
    const ServedMap served = ServedLayout(everywhere);
    EXPECT_FALSE(served.map);
    EXPECT_EQ(served.why,
              "the map's SunSpec models (19 registers) find no room at 40000, 0 or "
              "50000 among its holding registers");

    const RegisterMap plain = MapOf("OWN,10,UINT16,read,0,,\n");
    const ServedMap none = ServedLayout(plain);
    EXPECT_FALSE(none.map);
    EXPECT_EQ(none.why, "");
}

}  // namespace
