// The tag naming a map's state files stays what it was for every map: a
// user's devices keep their values across versions of the library. The tags
// below were made by the loader that first wrote such files.
#include "mapfile/ChosenRegisterMap.h"
#include "mapfile/RegisterMapFile.h"
#include "registers/RegisterMap.h"

#include "support/LargeMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace corvane_sim;

std::string TagOf(const std::string& text)
{
    auto result = ParseRegisterMap(text);
    if (const auto* error = std::get_if<MapFileError>(&result)) {
        ADD_FAILURE() << "refused: line " << error->line << ": " << error->reason;
        return {};
    }
    return MapOfFile(std::move(std::get<MapFile>(result))).StateTag();
}

// A map's head line and its rows.
struct Rows {
    std::string head;
    std::vector<std::string> rows;

    explicit Rows(const std::string& text)
    {
        std::istringstream in(text);
        std::getline(in, head);
        for (std::string line; std::getline(in, line);) {
            rows.push_back(line);
        }
    }
    std::string Text() const
    {
        std::string out = head + "\n";
        for (const auto& row : rows) {
            out += row + "\n";
        }
        return out;
    }
};

// The same rows in another order: the head kept, the rest shuffled.
std::string Shuffled(const std::string& text, unsigned seed)
{
    Rows map(text);
    std::mt19937 random(seed);
    std::shuffle(map.rows.begin(), map.rows.end(), random);
    return map.Text();
}

// The rows in name order: a name's cell ends at a comma, which sorts before
// any character of a name.
std::string SortedByName(const std::string& text)
{
    Rows map(text);
    std::sort(map.rows.begin(), map.rows.end());
    return map.Text();
}

std::string Reversed(const std::string& text)
{
    Rows map(text);
    std::reverse(map.rows.begin(), map.rows.end());
    return map.Text();
}

#define HEAD "name,kind,address,type,access,min,max,default,count,order,scale,offset,bit\n"

const std::string kEveryType = HEAD
    "A_UINT16,holding,0,UINT16,read-write,,,,,,,,\n"
    "B_INT16,holding,1,INT16,read-write,-5,5,,,,,,\n"
    "C_UINT32,holding,2,UINT32,read-write,,,,,CDAB,,,\n"
    "D_INT32,holding,4,INT32,read-write,-100000,100000,,,,,,\n"
    "E_UINT64,holding,6,UINT64,read-write,,,,,,,,\n"
    "F_INT64,holding,10,INT64,read-write,,,,,,,,\n"
    "G_FLOAT32,holding,14,FLOAT32,read-write,-0,1e30,,,,,,\n"
    "H_FLOAT64,holding,16,FLOAT64,read-write,-1.5,2.25,,,,,,\n"
    "J_BYTES,holding,21,BYTE,read-write,,,,12,,,,\n"
    "K_BYTE,holding,27,BYTE,read-write,,,,,,,,\n"
    "L_BYTES,holding,28,BYTE,read-write,,,,250,,,,\n";

const std::string kKindsAndBits = HEAD
    "COIL,coil,0,,read-write,,,,,,,,\n"
    "COIL_2,coil,1,BOOL,read-write,,,,,,,,\n"
    "INPUT,discrete,0,,read,,,,,,,,\n"
    "IN_WORD,input,0,INT16,read,,,,,,,,\n"
    "BIT_0,holding,5,,read-write,,,,,,,,0\n"
    "BIT_9,holding,5,,read-write,,,,,,,,9\n"
    "BIT_10,holding,5,,read-write,,,,,,,,10\n"
    "BIT_15,holding,5,,read,,,,,,,,15\n"
    "WRITE_ONLY,holding,6,UINT16,write,,,,,,,,\n";

const std::string kScaled = HEAD
    "TENTHS,holding,0,UINT16,read-write,0,1000,3.5,,BA,0.1,,\n"
    "SHIFTED,holding,1,INT16,read-write,-100,100,,,,0.01,-5,\n"
    "OFFSET,holding,2,UINT16,read-write,,,,,,,273.15,\n"
    "NEGATIVE,holding,3,INT32,read-write,,,,,,-2,,\n"
    "BY_POWER,holding,5,INT16,read-write,-10,10,,,,POWER,,\n"
    "BY_POWER_2,holding,6,INT16,read-write,,,,,,POWER,1,\n"
    "POWER,holding,7,INT16,read,-3,3,-1,,,,,\n"
    "POWER_RW,holding,8,INT16,read-write,-3,3,,,,,,\n";

#undef HEAD

// Rows of ten shapes in turn, each shape shared by a tenth of the rows, as
// the registers of one type and range are in a device's map: every kind,
// bits, scales with and without an offset, and a scale register.
std::string RepeatedShapes(int rows)
{
    std::string text = "name,kind,address,type,access,min,max,default,order,scale,offset,bit\n";
    for (int i = 0; i < rows; ++i) {
        static const char* const kShapes[] = {
            "holding,%d,FLOAT32,read-write,0,1000,,,,,",
            "holding,%d,UINT32,read-write,0,100000,,CDAB,,,",
            "holding,%d,INT32,read-write,-1000,1000,,,,,",
            "holding,%d,UINT16,read-write,0,1000,,BA,0.1,,",
            "holding,%d,INT16,read-write,-100,100,,,0.01,-5,",
            "coil,%d,,read-write,,,,,,,",
            "discrete,%d,,read,,,,,,,",
            "holding,%d,,read-write,,,,,,,%d",
            "holding,%d,INT16,read-write,,,,,POWER,,",
            "holding,%d,INT64,read-write,,,,,,,",
        };
        const int shape = i % 10;
        const int address = shape == 5 || shape == 6 ? i : 4 * i;
        char cells[96];
        std::snprintf(cells, sizeof cells, kShapes[shape], address, i % 16);
        char row[128];
        std::snprintf(row, sizeof row, "REGISTER_%05d,%s\n", i, cells);
        text += row;
    }
    return text + "POWER,holding," + std::to_string(4 * rows) + ",INT16,read,-3,3,,,,,\n";
}

constexpr const char* kTagHead =
    "name,kind,address,type,access,min,max,order,scale,offset,bit,description\n";

TEST(StateTag, OfAMapWithoutTheNewColumnsIsAsItWas)
{
    // What the loader before the kinds and scaling columns named this map's
    // state files: its users' values are still found.
    const std::string old =
        "name,address,type,access,min,max\n"
        "TANK,0,FLOAT32,read-write,0,100\n"
        "PUMP,10,UINT16,read-write,,\n"
        "COUNT,20,UINT32,read-write,,\n";
    EXPECT_EQ(TagOf(old), "ff35c3b7f3f6501a");
    // Nor do the new columns, left empty or given what changes no value.
    EXPECT_EQ(TagOf(std::string(kTagHead) +
                    "TANK,holding,0x0,FLOAT32,read-write,0,100,CDAB,,,,\"level, %\"\n"
                    "PUMP,,10,UINT16,read-write,,,BA,,,,\n"
                    "COUNT,,40,UINT32,read-write,,,,1,0,,\n"),
              "ff35c3b7f3f6501a");
}

TEST(StateTag, ChangesWithKindBitAndScaling)
{
    const std::string base = std::string(kTagHead) + "A,holding,0,UINT16,read-write,,,,,,,\n";
    const std::string variants[] = {
        base,
        std::string(kTagHead) + "A,holding,0,UINT16,read-write,,,,0.1,,,\n",
        std::string(kTagHead) + "A,holding,0,UINT16,read-write,,,,,2,,\n",
        std::string(kTagHead) +
            "A,holding,0,UINT16,read-write,,,,E,,,\nE,holding,1,INT16,read,,,,,,,\n",
        std::string(kTagHead) + "A,coil,0,,read-write,,,,,,,\n",
        std::string(kTagHead) + "A,holding,0,,read-write,,,,,,0,\n",
        std::string(kTagHead) + "A,holding,0,,read-write,,,,,,1,\n",
    };
    std::vector<std::string> tags;
    for (const auto& variant : variants) {
        tags.push_back(TagOf(variant));
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        for (std::size_t j = i + 1; j < tags.size(); ++j) {
            EXPECT_NE(tags[i], tags[j]) << "variants " << i << " and " << j;
        }
    }
}

struct PinnedTag {
    const char* what;
    std::string text;
    const char* tag;
};

void PrintTo(const PinnedTag& map, std::ostream* out)
{
    *out << map.what;
}

class StateTagPinned : public testing::TestWithParam<PinnedTag> {};

TEST_P(StateTagPinned, IsAsItWas)
{
    EXPECT_EQ(TagOf(GetParam().text), GetParam().tag);
}

// Any order of the rows names the same state files.
TEST_P(StateTagPinned, IsTheSameInAnyOrder)
{
    EXPECT_EQ(TagOf(SortedByName(GetParam().text)), GetParam().tag);
    EXPECT_EQ(TagOf(Reversed(GetParam().text)), GetParam().tag);
    EXPECT_EQ(TagOf(Shuffled(GetParam().text, 7)), GetParam().tag);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, StateTagPinned,
    testing::Values(
        PinnedTag{"nothing stored", "name,address,type,access\nA,0,UINT16,read\nB,1,UINT16,write\n",
                  "cbf29ce484222325"},
        PinnedTag{"one register", "name,address,type,access\nA,0,UINT16,read-write\n",
                  "30f64a8c13334a95"},
        PinnedTag{"every type", kEveryType, "8cfb9f3bca28d4bf"},
        PinnedTag{"kinds and bits", kKindsAndBits, "cdfbcf9826253fdb"},
        PinnedTag{"scaled", kScaled, "5b37ed64541ad4de"},
        PinnedTag{"names that prefix others",
                  "name,address,type,access\nAB,0,UINT16,read-write\nA,1,UINT16,read-write\n"
                  "A_B,2,UINT16,read-write\nB,3,UINT16,read-write\nAA,4,UINT16,read-write\n"
                  "a,5,UINT16,read-write\nZ9,6,UINT16,read-write\n",
                  "ca1a086751718ffe"},
        PinnedTag{"large", support::LargeMapText(3000), "85f8858567e227cd"},
        PinnedTag{"large, of repeated shapes", RepeatedShapes(3000), "9aa6e57dc26ad697"}),
    [](const testing::TestParamInfo<PinnedTag>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

}  // namespace
