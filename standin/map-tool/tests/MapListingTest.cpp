// A map's registers listed where they lie and as the programs read them,
// for people and for programs.
#include "MapListing.h"

#include "mapfile/RegisterMapFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <variant>

namespace {

using namespace corvane_sim;

// Every way a row may lie or read: a scale register, an offset, a bit, a
// 6-digit number, text, a coil, a SunSpec row, a comma in a description.
constexpr const char* kMap =
    "name,kind,address,type,access,order,scale,offset,register,bit,unit,count,"
    "sunspec_model,sunspec_instance,description\n"
    "W,holding,14,INT16,read,,W_SF,,,,W,,103,,AC power\n"
    "W_SF,holding,15,INT16,read,,,,,,,,103,,\n"
    "P,,,FLOAT32,read,CDAB,,,30013,,kW,,,,\"Power, total\"\n"
    "T,input,10000,INT16,read,,0.5,-40,,,°C,,,,Temperature\n"
    "RUN,holding,3,,read-write,,,,,4,,,,,\n"
    "MAC,holding,20,BYTE,read,,,,,,,6,,,\n"
    "CLEAR,coil,0,,write,,,,,,,,,,\n"
    "V2,holding,2,UINT16,read,,,,,,V,,160,2,Module 2 voltage\n";

std::string Listing(ListFormat format)
{
    const auto parsed = ParseRegisterMap(kMap);
    const auto* map = std::get_if<MapFile>(&parsed);
    if (map == nullptr) {
        ADD_FAILURE() << std::get<MapFileError>(parsed).reason;
        return {};
    }
    std::ostringstream out;
    PrintMapListing(out, format, map->registers);
    return out.str();
}

TEST(MapListing, TableForPeople)
{
    EXPECT_EQ(
        Listing(ListFormat::Table),
        R"(NAME   KIND     ADDRESS  BIT  REGISTER  MODEL  INSTANCE  TYPE     COUNT  ORDER  SCALE    ACCESS      UNIT  DESCRIPTION
W      holding  14                      103    1         INT16    1      AB     10^W_SF  read        W     AC power
W_SF   holding  15                      103    1         INT16    1      AB              read
P      input    12            30013                      FLOAT32  1      CDAB            read        kW    Power, total
T      input    10000         310001                     INT16    1      AB     0.5+-40  read        °C    Temperature
RUN    holding  3        4    40004                      BOOL     1                      read-write
MAC    holding  20            40021                      BYTE     6      AB              text
CLEAR  coil     0             1                          BOOL     1                      write
V2     holding  2                       160    2         UINT16   1      AB              read        V     Module 2 voltage
)");
}

TEST(MapListing, CsvAndJsonForPrograms)
{
    const std::string csv = Listing(ListFormat::Csv);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "name,kind,address,bit,register,sunspec_model,sunspec_instance,type,count,order,"
              "scale,access,unit,description");
    EXPECT_NE(csv.find("\nP,input,12,,30013,,,FLOAT32,1,CDAB,,read,kW,\"Power, total\"\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\nV2,holding,2,,,160,2,UINT16,1,AB,,read,V,Module 2 voltage\n"),
              std::string::npos)
        << csv;

    const std::string json = Listing(ListFormat::Json);
    EXPECT_EQ(json.substr(0, 2), "[\n");
    EXPECT_NE(json.find("  {\"name\": \"RUN\", \"kind\": \"holding\", \"address\": 3, \"bit\": 4, "
                        "\"register\": \"40004\", \"sunspec_model\": null, \"sunspec_instance\": "
                        "null, \"type\": \"BOOL\", \"count\": 1, \"order\": null, \"scale\": null, "
                        "\"access\": \"read-write\", \"unit\": \"\", \"description\": \"\"},\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"sunspec_model\": 160, \"sunspec_instance\": 2,"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n");
}

TEST(MapListing, AnEmptyMapListsNoRegister)
{
    std::ostringstream out;
    PrintMapListing(out, ListFormat::Json, {});
    EXPECT_EQ(out.str(), "[]\n");
}

}  // namespace
