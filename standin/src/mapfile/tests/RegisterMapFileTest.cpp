// Register map files: what a person writes is read as meant, and every kind
// of bad map is refused with the first bad line and why.
#include "mapfile/ChosenRegisterMap.h"
#include "mapfile/RegisterMapFile.h"
#include "registers/RegisterMap.h"

#include "support/Files.h"
#include "support/LargeMap.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace corvane_sim;

// A register of an accepted map, and the line it stands on.
struct Row : Register {
    int line;
};

// The rows of an accepted map, with the text their names view.
class Rows {
public:
    explicit Rows(const MapFileResult& result)
    {
        if (const auto* error = std::get_if<MapFileError>(&result)) {
            ADD_FAILURE() << "refused: line " << error->line << ": " << error->reason;
            return;
        }
        const auto& map = std::get<MapFile>(result);
        text_ = map.text;
        for (std::size_t i = 0; i < map.registers.size(); ++i) {
            rows_.push_back({map.registers[i], map.lines[i]});
        }
    }
    std::size_t size() const { return rows_.size(); }
    const Row& operator[](std::size_t i) const { return rows_[i]; }

private:
    std::shared_ptr<const void> text_;
    std::vector<Row> rows_;
};

// What came of a parse, as text to compare: the refusal, or each register
// with its line, every field shown.
std::string Outcome(const MapFileResult& result)
{
    std::ostringstream out;
    if (const auto* error = std::get_if<MapFileError>(&result)) {
        out << "refused: line " << error->line << ": " << error->reason;
        return out.str();
    }
    const auto& map = std::get<MapFile>(result);
    out.precision(17);
    for (std::size_t i = 0; i < map.registers.size(); ++i) {
        const Register& r = map.registers[i];
        out << map.lines[i] << ": '" << r.name << "' " << static_cast<int>(r.kind) << ' '
            << r.address << ' ' << static_cast<int>(r.type) << ' ' << static_cast<int>(r.access)
            << ' ' << r.min << ' ' << r.max << ' ' << r.defaultValue << ' ' << r.count << ' '
            << static_cast<int>(r.bit) << " '" << r.ScaleRegister() << "' " << r.scale << ' '
            << r.offset << ' ' << static_cast<int>(r.byteOrder) << ' '
            << (r.writeFunction ? static_cast<int>(*r.writeFunction) : -1) << '\n';
    }
    return out.str();
}

// The same text saved as a file and loaded must come out as the text.
void ExpectTheFileReadsAsTheText(const std::string& text)
{
    const support::TempFolder folder("cvm-map-file");
    const std::string path = folder.Path() + "/map.csv";
    support::WriteFile(path, text);
    EXPECT_EQ(Outcome(LoadRegisterMapFile(path)), Outcome(ParseRegisterMap(text)));
}

TEST(RegisterMapFile, ReadsEveryColumnInAnyOrder)
{
    const auto rows = Rows(
        ParseRegisterMap("# tank controller\n"
                         "\n"
                         "unit, default, access, max, min, count, type, name, word_order, address\n"
                         "m, 1.5, read-write, 20, -2, , FLOAT32, TANK_LEVEL, low-first, 10\n"
                         "  # a comment between rows\n"
                         ", , read, , , 6, BYTE, MAC, , 20\n"
                         "rpm, 7, write, 100, 5, 1, INT32, PUMP.SPEED-1, high-first, 30\n"));
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0].name, "TANK_LEVEL");
    EXPECT_EQ(rows[0].address, 10);
    EXPECT_EQ(rows[0].type, DataType::Float32);
    EXPECT_EQ(rows[0].access, Access::ReadWrite);
    EXPECT_EQ(rows[0].min, -2);
    EXPECT_EQ(rows[0].max, 20);
    EXPECT_EQ(rows[0].defaultValue, 1.5);
    EXPECT_EQ(rows[0].count, 1);
    EXPECT_EQ(rows[0].byteOrder, ByteOrder::CDAB);
    EXPECT_EQ(rows[0].line, 4);

    EXPECT_EQ(rows[1].type, DataType::Byte);
    EXPECT_EQ(rows[1].access, Access::Read);
    EXPECT_EQ(rows[1].count, 6);
    EXPECT_EQ(rows[1].min, 0);
    EXPECT_EQ(rows[1].max, 255);
    EXPECT_EQ(rows[1].line, 6);

    EXPECT_EQ(rows[2].name, "PUMP.SPEED-1");
    EXPECT_EQ(rows[2].access, Access::Write);
    EXPECT_EQ(rows[2].defaultValue, 7);
    EXPECT_EQ(rows[2].byteOrder, ByteOrder::ABCD);
}

struct DefaultsCase {
    const char* type;
    const char* minMax;  // "min,max" cells
    double min;
    double max;
    double defaultValue;
};

class RegisterMapFileDefaults : public testing::TestWithParam<DefaultsCase> {};

// Empty optional cells take the type's whole range, and a default of zero
// or the bound nearest to it.
TEST_P(RegisterMapFileDefaults, EmptyCellsTakeTheTypesRange)
{
    const auto& c = GetParam();
    const auto rows = Rows(ParseRegisterMap(std::string("name,address,type,access,min,max\n") +
                                            "R,0," + c.type + ",read-write," + c.minMax + "\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].min, c.min);
    EXPECT_EQ(rows[0].max, c.max);
    EXPECT_EQ(rows[0].defaultValue, c.defaultValue);
    EXPECT_EQ(rows[0].count, 1);
    EXPECT_EQ(rows[0].byteOrder, ByteOrder::ABCD);
}

constexpr double kF32Max = std::numeric_limits<float>::max();

INSTANTIATE_TEST_SUITE_P(
    Types, RegisterMapFileDefaults,
    testing::Values(
        DefaultsCase{"UINT16", ",", 0, 65535, 0}, DefaultsCase{"UINT32", ",", 0, 4294967295.0, 0},
        DefaultsCase{"INT32", ",", -2147483648.0, 2147483647.0, 0},
        DefaultsCase{"FLOAT32", ",", -kF32Max, kF32Max, 0}, DefaultsCase{"BYTE", ",", 0, 255, 0},
        DefaultsCase{"INT32", "10,20", 10, 20, 10}, DefaultsCase{"FLOAT32", "-5,-1", -5, -1, -1},
        // FLOAT32 bounds are held as the type holds them.
        DefaultsCase{"FLOAT32", "0,0.1", 0, static_cast<double>(0.1f), 0},
        // The largest FLOAT32 as printed, and the
        // largest text that still rounds to it.
        DefaultsCase{"FLOAT32", "-3.4028235e+38,3.4028235e+38", -kF32Max, kF32Max, 0},
        DefaultsCase{"FLOAT32", "3.4028234e38,3.40282356e38", kF32Max, kF32Max, kF32Max},
        DefaultsCase{"FLOAT32", "-3.40282356e38,-1e38", -kF32Max, static_cast<double>(-1e38f),
                     static_cast<double>(-1e38f)},
        // No double is 2^63 - 1 or 2^64 - 1: the limits are the doubles they
        // round to, and the types' own limits are bounds like any other.
        DefaultsCase{"INT64", ",", -0x1p63, 0x1p63, 0}, DefaultsCase{"UINT64", ",", 0, 0x1p64, 0},
        DefaultsCase{"INT64", "-9223372036854775808,9223372036854775807", -0x1p63, 0x1p63, 0},
        DefaultsCase{"UINT64", "18446744073709551615,18446744073709551615", 0x1p64, 0x1p64, 0x1p64},
        DefaultsCase{"UINT64", "0,9.2233720368547758e18", 0, 0x1p63, 0}));

TEST(RegisterMapFile, ToleratesWindowsLineEndsAndAByteOrderMark)
{
    const auto rows =
        Rows(ParseRegisterMap("\xEF\xBB\xBFname,address,type,access\r\n"
                              "A,1,UINT16,read\r\n"
                              "B,2,UINT32,read\r\n"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "B");
    EXPECT_EQ(rows[1].line, 3);
}

TEST(RegisterMapFile, ReadsTheColumnsOfKindsOrdersScalingAndBits)
{
    const auto rows = Rows(ParseRegisterMap(
        "name,kind,address,type,access,order,scale,offset,bit,write_function,description\n"
        "FLOW,input,0x10,FLOAT64,read,DCBA,0.5,-4,,,\"litres, per \"\"minute\"\"\"\n"
        "EXP,holding,20,INT16,read,,,,,,\n"
        "LEVEL,holding,21,INT32,read-write,CDAB,EXP,,,multiple,\n"
        "PUMP,coil,5,,read-write,,,,,single,\n"
        "ALARM,discrete,5,,read,,,,,,\n"
        "READY,holding,30,,read-write,,,,15,,\n"
        "BYTES,,40,UINT16,read-write,BA,,,,,\n"));
    ASSERT_EQ(rows.size(), 7u);

    EXPECT_EQ(rows[0].kind, RegisterKind::Input);
    EXPECT_EQ(rows[0].address, 16);
    EXPECT_EQ(rows[0].type, DataType::Float64);
    EXPECT_EQ(rows[0].byteOrder, ByteOrder::DCBA);
    EXPECT_EQ(rows[0].scale, 0.5);
    EXPECT_EQ(rows[0].offset, -4);
    EXPECT_EQ(rows[0].ScaleRegister(), "");

    EXPECT_EQ(rows[2].ScaleRegister(), "EXP");
    EXPECT_EQ(rows[2].scale, 1);
    EXPECT_EQ(rows[2].byteOrder, ByteOrder::CDAB);
    EXPECT_EQ(rows[2].writeFunction, WriteFunction::Multiple);

    EXPECT_EQ(rows[3].kind, RegisterKind::Coil);
    EXPECT_EQ(rows[3].type, DataType::Bool);
    EXPECT_EQ(rows[3].max, 1);
    EXPECT_EQ(rows[3].writeFunction, WriteFunction::Single);
    // Coils and discrete inputs are tables of their own: the same address.
    EXPECT_EQ(rows[4].kind, RegisterKind::Discrete);
    EXPECT_EQ(rows[4].address, 5);

    EXPECT_EQ(rows[5].bit, 15);
    EXPECT_EQ(rows[5].type, DataType::Bool);
    EXPECT_EQ(rows[5].kind, RegisterKind::Holding);

    EXPECT_EQ(rows[6].kind, RegisterKind::Holding);
    EXPECT_EQ(rows[6].byteOrder, ByteOrder::BADC);
}

TEST(RegisterMapFile, NewColumnsLeftOutOrEmptyMeanWhatMapsMeantBefore)
{
    const auto one = Rows(ParseRegisterMap("name,address,type,access\nA,1,UINT32,read\n"));
    const auto empty = Rows(ParseRegisterMap(
        "name,kind,address,type,access,order,scale,offset,bit,register,write_function,"
        "no_value,sunspec_model,sunspec_instance,description\nA,,1,UINT32,read,,,,,,,,,,\n"));
    for (const auto* map : {&one, &empty}) {
        ASSERT_EQ(map->size(), 1u);
        const Row& row = (*map)[0];
        EXPECT_EQ(row.kind, RegisterKind::Holding);
        EXPECT_EQ(row.address, 1);
        EXPECT_EQ(row.byteOrder, ByteOrder::ABCD);
        EXPECT_EQ(row.scale, 1);
        EXPECT_EQ(row.offset, 0);
        EXPECT_EQ(row.ScaleRegister(), "");
        EXPECT_FALSE(row.IsBit());
        EXPECT_EQ(row.writeFunction, std::nullopt);
        EXPECT_EQ(row.WriteFunctionUsed(), WriteFunction::Multiple);
        EXPECT_EQ(row.NoValue(), "");
        EXPECT_FALSE(row.InSunSpecModel());
    }
}

TEST(RegisterMapFile, ReadsNoValueMarksAndSunSpecPlaces)
{
    // Rows of one model are apart from fixed rows and from other models and
    // instances: the same offsets do not clash.
    const auto rows =
        Rows(ParseRegisterMap("name,address,type,access,no_value,sunspec_model,sunspec_instance\n"
                              "TEMP,0,INT32,read,0x80000000 -999,,\n"
                              "W,14,INT16,read,,103,\n"
                              "WH,24,UINT32,read,0,103,\n"
                              "DCA_1,19,UINT16,read,none,160,\n"
                              "DCA_2,19,UINT16,read,,160,2\n"
                              "FIXED,14,INT16,read,,,\n"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].NoValue(), "0x80000000 -999");
    EXPECT_FALSE(rows[0].InSunSpecModel());
    EXPECT_EQ(rows[1].sunspecModel, 103);
    EXPECT_EQ(rows[1].sunspecInstance, 1);
    EXPECT_EQ(rows[1].address, 14);
    EXPECT_EQ(rows[1].NoValue(), "");
    EXPECT_EQ(rows[2].NoValue(), "0");
    EXPECT_EQ(rows[3].NoValue(), "none");
    EXPECT_EQ(rows[4].sunspecModel, 160);
    EXPECT_EQ(rows[4].sunspecInstance, 2);
    EXPECT_EQ(rows[5].sunspecModel, Register::kNoModel);
}

TEST(RegisterMapFile, TypeMayBeLeftOutForCoilsDiscreteInputsAndBits)
{
    const auto rows =
        Rows(ParseRegisterMap("name,kind,address,access,bit\n"
                              "C,coil,0,read-write,\n"
                              "D,discrete,0,read,\n"
                              "B,input,7,read,3\n"));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].type, DataType::Bool);
        EXPECT_EQ(rows[i].min, 0);
        EXPECT_EQ(rows[i].max, 1);
    }
    EXPECT_EQ(rows[2].bit, 3);
    EXPECT_EQ(rows[2].kind, RegisterKind::Input);
}

struct OrderCase {
    const char* type;
    const char* order;
    ByteOrder held;
};

class RegisterMapFileOrders : public testing::TestWithParam<OrderCase> {};

// One word has no word order: CDAB and DCBA mean AB and BA there.
TEST_P(RegisterMapFileOrders, ReadAsTheTypeTakesThem)
{
    const auto& c = GetParam();
    const auto rows = Rows(ParseRegisterMap(std::string("name,address,type,access,order\nR,0,") +
                                            c.type + ",read," + c.order + "\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].byteOrder, c.held);
}

INSTANTIATE_TEST_SUITE_P(
    Types, RegisterMapFileOrders,
    testing::Values(
        OrderCase{"UINT16", "AB", ByteOrder::ABCD}, OrderCase{"INT16", "BA", ByteOrder::BADC},
        OrderCase{"UINT16", "CDAB", ByteOrder::ABCD}, OrderCase{"INT16", "DCBA", ByteOrder::BADC},
        OrderCase{"UINT16", "BADC", ByteOrder::BADC}, OrderCase{"UINT32", "CDAB", ByteOrder::CDAB},
        OrderCase{"INT32", "BADC", ByteOrder::BADC}, OrderCase{"FLOAT32", "DCBA", ByteOrder::DCBA},
        OrderCase{"UINT64", "CDAB", ByteOrder::CDAB}, OrderCase{"FLOAT64", "ABCD", ByteOrder::ABCD},
        OrderCase{"INT64", "DCBA", ByteOrder::DCBA}, OrderCase{"UINT32", "", ByteOrder::ABCD}));

struct NumberCase {
    const char* number;
    RegisterKind kind;
    int address;
};

void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.number;
}

class RegisterMapFileRegisterNumbers : public testing::TestWithParam<NumberCase> {};

// A data sheet's register number, in five digits or six, gives the table and
// the address from 0.
TEST_P(RegisterMapFileRegisterNumbers, GiveKindAndAddress)
{
    const auto& c = GetParam();
    const bool bits = IsBitKind(c.kind);
    const auto rows = Rows(ParseRegisterMap(std::string("name,register,type,access\nR,") +
                                            c.number + "," + (bits ? "" : "UINT16") + ",read\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, c.kind);
    EXPECT_EQ(rows[0].address, c.address);
}

INSTANTIATE_TEST_SUITE_P(Tables, RegisterMapFileRegisterNumbers,
                         testing::Values(NumberCase{"1", RegisterKind::Coil, 0},
                                         NumberCase{"00001", RegisterKind::Coil, 0},
                                         NumberCase{"9999", RegisterKind::Coil, 9998},
                                         NumberCase{"10001", RegisterKind::Discrete, 0},
                                         NumberCase{"19999", RegisterKind::Discrete, 9998},
                                         NumberCase{"30001", RegisterKind::Input, 0},
                                         NumberCase{"39999", RegisterKind::Input, 9998},
                                         NumberCase{"40001", RegisterKind::Holding, 0},
                                         NumberCase{"49999", RegisterKind::Holding, 9998},
                                         NumberCase{"000001", RegisterKind::Coil, 0},
                                         NumberCase{"065536", RegisterKind::Coil, 65535},
                                         NumberCase{"100001", RegisterKind::Discrete, 0},
                                         NumberCase{"165536", RegisterKind::Discrete, 65535},
                                         NumberCase{"300001", RegisterKind::Input, 0},
                                         NumberCase{"365536", RegisterKind::Input, 65535},
                                         NumberCase{"400001", RegisterKind::Holding, 0},
                                         NumberCase{"410000", RegisterKind::Holding, 9999},
                                         NumberCase{"465536", RegisterKind::Holding, 65535}),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                             return std::string("n") + info.param.number;
                         });

TEST(RegisterMapFile, ReadsHexAddresses)
{
    const auto rows =
        Rows(ParseRegisterMap("name,address,type,access\n"
                              "A,0x2001,UINT16,read\n"
                              "B,0X00ff,UINT16,read\n"
                              "C,0xFFFF,UINT16,read\n"
                              "D,0x0,UINT16,read\n"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].address, 0x2001);
    EXPECT_EQ(rows[1].address, 0xff);
    EXPECT_EQ(rows[2].address, 65535);
    EXPECT_EQ(rows[3].address, 0);
}

TEST(RegisterMapFile, ReadsQuotedCellsAsSpreadsheetsWriteThem)
{
    const auto rows =
        Rows(ParseRegisterMap("\"name\",address,type,access,unit,description\r\n"
                              "\"A\",1,UINT16,read,\"\",\"a, b and \"\"c\"\"\"\r\n"
                              "B, \"2\" ,UINT16,read,m,\"two\r\nlines\nor three\"\r\n"
                              "# a comment after a quoted line end\n"
                              "C,3,UINT16,\"read\",,\"\"\"\"\n"
                              "D,4,UINT16,read,,\"#, not a comment\""));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "A");
    EXPECT_EQ(rows[0].line, 2);
    EXPECT_EQ(rows[1].address, 2);
    EXPECT_EQ(rows[1].line, 3);
    // The quoted line ends of B count for the lines after it.
    EXPECT_EQ(rows[2].line, 7);
    EXPECT_EQ(rows[2].access, Access::Read);
    EXPECT_EQ(rows[3].name, "D");
    EXPECT_EQ(rows[3].line, 8);
    // Units and descriptions are kept as written, unquoted.
    EXPECT_EQ(rows[0].Unit(), "");
    EXPECT_EQ(rows[0].Description(), "a, b and \"c\"");
    EXPECT_EQ(rows[1].Unit(), "m");
    EXPECT_EQ(rows[1].Description(), "two\r\nlines\nor three");
    EXPECT_EQ(rows[2].Description(), "\"");
    EXPECT_EQ(rows[3].Description(), "#, not a comment");
}

struct ScaledCase {
    const char* type;
    const char* cells;  // "scale,offset,min,max,default"
    double min;
    double max;
    double defaultValue;
};

class RegisterMapFileScaled : public testing::TestWithParam<ScaledCase> {};

// Bounds and defaults of scaled rows are in the scaled units, need not be
// whole, and empty ones are the type's range scaled.
TEST_P(RegisterMapFileScaled, BoundsAreInValueUnits)
{
    const auto& c = GetParam();
    const auto rows =
        Rows(ParseRegisterMap(std::string("name,address,type,access,scale,offset,min,max,default\n"
                                          "R,0,") +
                              c.type + ",read-write," + c.cells + "\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].min, c.min);
    EXPECT_DOUBLE_EQ(rows[0].max, c.max);
    EXPECT_DOUBLE_EQ(rows[0].defaultValue, c.defaultValue);
}

INSTANTIATE_TEST_SUITE_P(Rows, RegisterMapFileScaled,
                         testing::Values(ScaledCase{"UINT16", "0.1,,,,", 0, 6553.5, 0},
                                         ScaledCase{"UINT16", "0.1,-40,,,", -40, 6513.5, 0},
                                         ScaledCase{"INT16", "-2,,,,", -65534, 65536, 0},
                                         ScaledCase{"UINT16", "0.1,,0,6553.5,0.25", 0, 6553.5,
                                                    0.25},
                                         ScaledCase{"INT32", ",0.5,,10.5,", -2147483647.5, 10.5, 0},
                                         ScaledCase{"UINT16", "0.01,,1.5,2.5,", 1.5, 2.5, 1.5}));

TEST(RegisterMapFile, BitRowsShareAWordAndKindsTheirAddresses)
{
    const auto rows =
        Rows(ParseRegisterMap("name,kind,address,type,access,bit\n"
                              "B0,holding,10,,read-write,0\n"
                              "B15,holding,10,,read,15\n"
                              "W,holding,11,UINT16,read,\n"
                              "I0,input,10,,read,0\n"
                              "IW,input,11,UINT16,read,\n"
                              "C,coil,10,,read-write,\n"
                              "D,discrete,10,,read,\n"));
    EXPECT_EQ(rows.size(), 7u);
}

TEST(RegisterMapFile, RowsMayViewARegisterAnEarlierRowDescribes)
{
    // A status word and its bits, a 32-bit alarm word's bits past 15, and
    // one register raw and in engineering units; a map of them is a map.
    const auto result = ParseRegisterMap(
        "name,kind,address,type,access,scale,bit\n"
        "STATUS,holding,10,UINT16,read,,\n"
        "RUNNING,holding,10,,read,,1\n"
        "FAULT,holding,10,,read,,15\n"
        "ALARMS,input,20,UINT32,read,,\n"
        "ALARM_0,input,20,,read,,0\n"
        "ALARM_31,input,20,,read,,31\n"
        "POWER_RAW,holding,30,INT32,read-write,,\n"
        "POWER,holding,30,INT32,read-write,0.1,\n"
        "POWER_KW,holding,30,INT32,read,0.0001,\n"
        "NEXT,holding,32,UINT16,read,,\n");
    ASSERT_TRUE(std::holds_alternative<MapFile>(result)) << Outcome(result);
    const RegisterMap map = MapOfFile(std::get<MapFile>(std::move(result)));
    const auto& r = map.Registers();
    EXPECT_FALSE(map.IsView(r[0]));
    EXPECT_TRUE(map.HasViews(r[0]));
    EXPECT_EQ(&map.Holder(r[1]), &r[0]);
    EXPECT_EQ(&map.Holder(r[2]), &r[0]);
    EXPECT_EQ(&map.Holder(r[5]), &r[3]);
    EXPECT_EQ(&map.Holder(r[7]), &r[6]);
    EXPECT_EQ(&map.Holder(r[8]), &r[6]);
    EXPECT_FALSE(map.IsView(r[9]));
    // By address, the register the others view.
    EXPECT_EQ(map.FindByAddress(30), &r[6]);
    EXPECT_EQ(map.FindCovering(31), &r[6]);
    EXPECT_EQ(map.FindByAddress(RegisterKind::Holding, 10), &r[0]);
    EXPECT_TRUE(map.BitsAt(RegisterKind::Holding, 10).empty());
    // Views share their register's values: none of their own.
    EXPECT_EQ(map.FirstValue(r[1]), map.FirstValue(r[0]));
    EXPECT_EQ(map.FirstValue(r[8]), map.FirstValue(r[6]));
    EXPECT_EQ(map.ValueCount(), 4u);
    EXPECT_TRUE(map.Keeps(r[8]));  // through POWER_RAW and POWER
    EXPECT_FALSE(map.HasStateLine(r[7]));
    EXPECT_TRUE(map.HasStateLine(r[6]));
}

TEST(RegisterMapFile, AScaleMayNameAWholeNumberRegister)
{
    const auto rows =
        Rows(ParseRegisterMap("name,kind,address,type,access,scale\n"
                              "FLOW,input,0,INT32,read,EXP\n"
                              "EXP,input,2,INT16,read,\n"
                              "SET,holding,0,UINT32,read-write,EXP2\n"
                              "EXP2,holding,2,UINT16,read-write,\n"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].ScaleRegister(), "EXP");
    // Bounds of such a row are whatever the user gives.
    EXPECT_EQ(rows[0].min, -std::numeric_limits<double>::max());
}

TEST(RegisterMapFile, WholeNumbersOfEverySizeAreWhole)
{
    // Past 2^52 every double is whole; -0 is 0.
    const auto rows =
        Rows(ParseRegisterMap("name,address,type,access,min,max,default\n"
                              "A,0,INT64,read,-9007199254740994,4503599627370497,-0\n"
                              "B,4,UINT64,read,4503599627370495,1e19,\n"
                              "C,8,INT16,read,-32768,-1,-1\n"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].min, -9007199254740994.0);
    EXPECT_EQ(rows[1].max, 1e19);
    EXPECT_EQ(rows[2].defaultValue, -1);
}

TEST(RegisterMapFile, RegistersMayTouchButNotShareAWord)
{
    // The last word of the address space, and BYTE arrays of odd counts
    // that round up to whole words.
    const auto rows =
        Rows(ParseRegisterMap("name,address,type,access,count\n"
                              "MAC,100,BYTE,read,3\n"
                              "NEXT,102,UINT32,read,\n"
                              "LAST,65535,UINT16,read,\n"
                              "TOP,65533,BYTE,read,4\n"));
    EXPECT_EQ(rows.size(), 4u);
}

struct BadMap {
    const char* what;
    std::string text;
    int line;
    const char* reason;  // the whole reason
};

// A literal's bytes, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// ASCII text as UTF-16 or UTF-32 of either byte order.
std::string Wide(std::string_view text, std::size_t width, bool bigEndian)
{
    std::string wide;
    for (const char c : text) {
        std::string unit(width, '\0');
        unit[bigEndian ? width - 1 : 0] = c;
        wide += unit;
    }
    return wide;
}

void PrintTo(const BadMap& c, std::ostream* os)
{
    *os << c.what;
}

class RegisterMapFileRefuses : public testing::TestWithParam<BadMap> {};

TEST_P(RegisterMapFileRefuses, NamingTheFirstBadLineAndWhy)
{
    const auto& c = GetParam();
    const auto result = ParseRegisterMap(c.text);
    const auto* error = std::get_if<MapFileError>(&result);
    ASSERT_NE(error, nullptr) << "accepted";
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->reason, c.reason);
}

TEST_P(RegisterMapFileRefuses, AlikeFromAFile)
{
    ExpectTheFileReadsAsTheText(GetParam().text);
}

#define HEAD "name,address,type,access,min,max,default,count,word_order\n"
#define K "name,kind,address,type,access,min,max,default,order,scale,offset,bit,write_function\n"
#define R "name,register,type,access\nA,"
#define N "name,kind,address,type,access,no_value,sunspec_model,sunspec_instance\n"
#define REGISTER_REFUSED(number)                                  \
    "register '" number                                           \
    "' is no register number (1-9999, 10001-19999, 30001-39999, " \
    "40001-49999, or 000001-065536, 100001-165536, 300001-365536, 400001-465536)"

INSTANTIATE_TEST_SUITE_P(
    Maps, RegisterMapFileRefuses,
    testing::Values(
        BadMap{"empty", "", 0, "no header line"},
        BadMap{"comments only", "# nothing\n\n", 0, "no header line"},
        BadMap{"no rows", "# x\nname,address,type,access\n", 0, "no registers"},
        BadMap{"unknown column", "name,adress,type,access\n", 1,
               "unknown column 'adress' (name, address, type, access, min, max, default, unit, "
               "count, word_order, kind, order, scale, offset, bit, register, write_function, "
               "no_value, sunspec_model, sunspec_instance, description)"},
        BadMap{"column twice", "name,address,type,access,name\n", 1, "column 'name' named twice"},
        BadMap{"missing column", "\nname,address,type\n", 2, "no 'access' column"},
        BadMap{"no name column", "address,type,access\n", 1, "no 'name' column"},
        BadMap{"no address or register column", "name,type,access,kind\n", 1,
               "no 'address' or 'register' column"},
        BadMap{"unterminated quote", "name,address,type,access\nA,1,UINT16,\"read\n", 2,
               "a quoted cell is not closed"},
        BadMap{"unterminated quote over lines",
               "name,address,type,access,unit\nA,1,UINT16,read,\"m\nB,2,UINT16,read,\n", 2,
               "a quoted cell is not closed"},
        BadMap{"text after a closing quote", "name,address,type,access\n\"A\"x,1,UINT16,read\n", 2,
               "text after the closing quote of a cell"},
        BadMap{"quote inside a plain cell", "name,address,type,access\nA\"B,1,UINT16,read\n", 2,
               "a '\"' inside a cell that is not quoted"},
        // A quoted cell's line ends count for the lines after it.
        BadMap{"line after a quoted line end",
               "name,address,type,access,description\nA,1,UINT16,read,\"a\nb\"\nB,2,UINT8,read,\n",
               4,
               "unknown type 'UINT8' (UINT16, INT16, UINT32, INT32, UINT64, INT64, FLOAT32, "
               "FLOAT64, BOOL or BYTE)"},
        BadMap{"quoted name with a comma", "name,address,type,access\n\"A,B\",1,UINT16,read\n", 2,
               "name 'A,B' has a character other than letters, digits, '_', '.' and '-'"},
        BadMap{"too few cells", HEAD "A,1,UINT16,read,,,\n", 2, "7 cells, the header has 9"},
        BadMap{"too many cells", HEAD "A,1,UINT16,read,,,,,,\n", 2, "10 cells, the header has 9"},
        BadMap{"unknown type", HEAD "A,1,UINT16,read,,,,,\nB,3,UINT8,read,,,,,\n", 3,
               "unknown type 'UINT8' (UINT16, INT16, UINT32, INT32, UINT64, INT64, FLOAT32, "
               "FLOAT64, BOOL or BYTE)"},
        BadMap{"lower-case type", HEAD "A,1,uint16,read,,,,,\n", 2,
               "unknown type 'uint16' (UINT16, INT16, UINT32, INT32, UINT64, INT64, FLOAT32, "
               "FLOAT64, BOOL or BYTE)"},
        BadMap{"unknown access", HEAD "A,1,UINT16,rw,,,,,\n", 2,
               "unknown access 'rw' (read, write or read-write)"},
        BadMap{"empty name", HEAD ",1,UINT16,read,,,,,\n", 2, "empty name"},
        BadMap{"name with a space", HEAD "TANK LEVEL,1,UINT16,read,,,,,\n", 2,
               "name 'TANK LEVEL' has a character other than letters, digits, '_', '.' and '-'"},
        BadMap{"name like an option", HEAD "-v,1,UINT16,read,,,,,\n", 2,
               "name '-v' starts with '-'"},
        // What a cell holds is shown on one line, as nothing a terminal acts on.
        BadMap{"name with a control character", HEAD "A\tB,1,UINT16,read,,,,,\n", 2,
               "name 'A\\tB' has a character other than letters, digits, '_', '.' and '-'"},
        BadMap{"NUL in a name", Bytes(HEAD "A\0B,1,UINT16,read,,,,,\n"), 2,
               "name 'A\\x00B' has a character other than letters, digits, '_', '.' and '-'"},
        BadMap{"carriage return in a name",
               HEAD "\rCVM_REGISTER_MAP: all fine,1,UINT16,read,,,,,\n", 2,
               "name '\\rCVM_REGISTER_MAP: all fine' has a character other than letters, digits, "
               "'_', '.' and '-'"},
        BadMap{"escape sequence in a type", HEAD "A,1,\x1b[2JUINT16,read,,,,,\n", 2,
               "unknown type '\\x1b[2JUINT16' (UINT16, INT16, UINT32, INT32, UINT64, INT64, "
               "FLOAT32, FLOAT64, BOOL or BYTE)"},
        BadMap{"bytes that are not UTF-8", HEAD "T\xe9MP,1,UINT16,read,,,,,\n", 2,
               "name 'T\\xe9MP' has a character other than letters, digits, '_', '.' and '-'"},
        BadMap{"C1 control",
               HEAD "A,1,UINT16,\xc2\x9b"
                    "2Jread,,,,,\n",
               2, "unknown access '\\u009b2Jread' (read, write or read-write)"},
        BadMap{"direction override",
               HEAD "A\xe2\x80\xae"
                    "B,1,UINT16,read,,,,,\n",
               2, "name 'A\\u202eB' has a character other than letters, digits, '_', '.' and '-'"},
        BadMap{"UTF-8 shown as it is", HEAD "A,1,UINT16,lecture\xc2\xb0,,,,,\n", 2,
               "unknown access 'lecture\xc2\xb0' (read, write or read-write)"},
        // A map is UTF-8 text; one saved as UTF-16 or UTF-32 is said to be.
        BadMap{"UTF-16 little-endian", "\xff\xfe" + Wide("name,address\nA,1\n", 2, false), 0,
               "UTF-16 text; a map must be UTF-8 (or ASCII)"},
        BadMap{"UTF-16 big-endian", "\xfe\xff" + Wide("name,address\nA,1\n", 2, true), 0,
               "UTF-16 text; a map must be UTF-8 (or ASCII)"},
        BadMap{"UTF-16 without a byte order mark", Wide("name,address\nA,1\n", 2, false), 0,
               "UTF-16 text; a map must be UTF-8 (or ASCII)"},
        BadMap{"UTF-16 big-endian without a byte order mark", Wide("# x\nname\n", 2, true), 0,
               "UTF-16 text; a map must be UTF-8 (or ASCII)"},
        BadMap{"UTF-32", Bytes("\xff\xfe\0\0") + Wide("name,address\n", 4, false), 0,
               "UTF-32 text; a map must be UTF-8 (or ASCII)"},
        BadMap{"duplicate name",
               HEAD "A,1,UINT16,read,,,,,\nB,2,UINT16,read,,,,,\nA,3,UINT16,read,,,,,\n", 4,
               "name 'A' is already on line 2"},
        BadMap{"overlap from below", HEAD "A,10,UINT32,read,,,,,\nB,11,UINT16,read,,,,,\n", 3,
               "addresses of 'B' overlap 'A' on line 2"},
        BadMap{"overlap from above", HEAD "A,11,UINT16,read,,,,,\n\nB,10,FLOAT32,read,,,,,\n", 4,
               "addresses of 'B' overlap 'A' on line 2"},
        BadMap{"overlap of a byte array", HEAD "MAC,20,BYTE,read,,,,3,\nB,21,UINT16,read,,,,,\n", 3,
               "addresses of 'B' overlap 'MAC' on line 2"},
        BadMap{"same address", HEAD "A,5,UINT16,read,,,,,\nB,5,UINT16,read,,,,,\n", 3,
               "addresses of 'B' overlap 'A' on line 2"},
        BadMap{"overlap after rows out of address order",
               HEAD "A,10,UINT32,read,,,,,\nB,0,UINT16,read,,,,,\nC,20,UINT16,read,,,,,\n"
                    "D,11,UINT16,read,,,,,\n",
               5, "addresses of 'D' overlap 'A' on line 2"},
        BadMap{"address not a number", HEAD "A,ten,UINT16,read,,,,,\n", 2,
               "address 'ten' is not a whole number from 0 to 65535"},
        BadMap{"hex address without digits", HEAD "A,0x,UINT16,read,,,,,\n", 2,
               "address '0x' is not a whole number from 0 to 65535"},
        BadMap{"hex address with a sign", HEAD "A,0x-1,UINT16,read,,,,,\n", 2,
               "address '0x-1' is not a whole number from 0 to 65535"},
        BadMap{"hex address not hex", HEAD "A,0x1G,UINT16,read,,,,,\n", 2,
               "address '0x1G' is not a whole number from 0 to 65535"},
        BadMap{"hex address beyond 65535", HEAD "A,0x10000,UINT16,read,,,,,\n", 2,
               "address '0x10000' is not a whole number from 0 to 65535"},
        BadMap{"address beyond 65535", HEAD "A,65536,UINT16,read,,,,,\n", 2,
               "address '65536' is not a whole number from 0 to 65535"},
        BadMap{"negative address", HEAD "A,-1,UINT16,read,,,,,\n", 2,
               "address '-1' is not a whole number from 0 to 65535"},
        BadMap{"signed address", HEAD "A,-0,UINT16,read,,,,,\n", 2,
               "address '-0' is not a whole number from 0 to 65535"},
        BadMap{"signed count", HEAD "A,1,BYTE,read,,,,+2,\n", 2,
               "count '+2' is not a whole number from 1 to 250"},
        BadMap{"32-bit type past the end", HEAD "A,65535,UINT32,read,,,,,\n", 2,
               "address 65535 leaves no room for its 2 words below 65536"},
        BadMap{"byte array past the end", HEAD "A,65534,BYTE,read,,,,6,\n", 2,
               "address 65534 leaves no room for its 3 words below 65536"},
        BadMap{"min above max", HEAD "A,1,INT32,read,5,4,,,\n", 2, "min 5 is above max 4"},
        BadMap{"default below min", HEAD "A,1,FLOAT32,read,0,10,-1,,\n", 2,
               "default -1 is outside min-max"},
        BadMap{"default above max", HEAD "A,1,UINT16,read,0,10,11,,\n", 2,
               "default 11 is outside min-max"},
        BadMap{"max beyond the type", HEAD "A,1,UINT16,read,0,65536,,,\n", 2,
               "max '65536' is beyond the range of UINT16"},
        BadMap{"min beyond the type", HEAD "A,1,UINT32,read,-1,,,,\n", 2,
               "min '-1' is beyond the range of UINT32"},
        BadMap{"float beyond FLOAT32", HEAD "A,1,FLOAT32,read,,1e39,,,\n", 2,
               "max '1e39' is beyond the range of FLOAT32"},
        // Halfway to the next power of two rounds to infinity at single precision.
        BadMap{"float rounding to infinity", HEAD "A,1,FLOAT32,read,,3.4028236e38,,,\n", 2,
               "max '3.4028236e38' is beyond the range of FLOAT32"},
        BadMap{"float rounding to minus infinity", HEAD "A,1,FLOAT32,read,-3.40282357e38,,,,\n", 2,
               "min '-3.40282357e38' is beyond the range of FLOAT32"},
        BadMap{"max just past INT64", HEAD "A,1,INT64,read,,9223372036854775808,,,\n", 2,
               "max '9223372036854775808' is beyond the range of INT64"},
        BadMap{"min just past INT64", HEAD "A,1,INT64,read,-9223372036854775809,,,,\n", 2,
               "min '-9223372036854775809' is beyond the range of INT64"},
        BadMap{"max just past UINT64", HEAD "A,1,UINT64,read,,18446744073709551616,,,\n", 2,
               "max '18446744073709551616' is beyond the range of UINT64"},
        BadMap{"max far past UINT64", HEAD "A,1,UINT64,read,,1.9e19,,,\n", 2,
               "max '1.9e19' is beyond the range of UINT64"},
        BadMap{"fraction for an integer", HEAD "A,1,INT32,read,,,0.5,,\n", 2,
               "default '0.5' is not a whole number, as INT32 values are"},
        BadMap{"negative fraction for an integer", HEAD "A,1,INT64,read,-0.5,,,,\n", 2,
               "min '-0.5' is not a whole number, as INT64 values are"},
        BadMap{"fraction just below 2^52 for an integer",
               HEAD "A,1,UINT64,read,,4503599627370495.5,,,\n", 2,
               "max '4503599627370495.5' is not a whole number, as UINT64 values are"},
        BadMap{"not a number", HEAD "A,1,FLOAT32,read,low,,,,\n", 2, "min 'low' is not a number"},
        BadMap{"infinity", HEAD "A,1,FLOAT32,read,,inf,,,\n", 2, "max 'inf' is not a number"},
        BadMap{"count on a non-BYTE type", HEAD "A,1,UINT16,read,,,,2,\n", 2,
               "count applies to BYTE registers only"},
        BadMap{"count of zero", HEAD "A,1,BYTE,read,,,,0,\n", 2,
               "count '0' is not a whole number from 1 to 250"},
        BadMap{"count past one read", HEAD "A,1,BYTE,read,,,,251,\n", 2,
               "count '251' is not a whole number from 1 to 250"},
        // Counts and bits a register holds in fewer bits: refused, never cut
        // to a count or bit that fits.
        BadMap{"count of 2^16 + 2", HEAD "A,1,BYTE,read,,,,65538,\n", 2,
               "count '65538' is not a whole number from 1 to 250"},
        BadMap{"count of 2^15 + 1", HEAD "A,1,BYTE,read,,,,32769,\n", 2,
               "count '32769' is not a whole number from 1 to 250"},
        BadMap{"count past the largest whole number", HEAD "A,1,BYTE,read,,,,4294967298,\n", 2,
               "count '4294967298' is not a whole number from 1 to 250"},
        BadMap{"unknown word order", HEAD "A,1,UINT32,read,,,,,little\n", 2,
               "unknown word_order 'little' (high-first or low-first)"},
        BadMap{"low-first on one word", HEAD "A,1,UINT16,read,,,,,low-first\n", 2,
               "word_order low-first applies to 32-bit types only"},
        BadMap{"unit with a control character",
               "name,address,type,access,unit\nA,1,UINT16,read,\x01\n", 2,
               "unit has a control character"},
        BadMap{"empty address", HEAD "A,,UINT16,read,,,,,\n", 2,
               "address '' is not a whole number from 0 to 65535"},
        // Of a line's faults, the one maps have always been refused for.
        BadMap{"bad name and unknown type", HEAD "-v,1,UINT8,read,,,,,\n", 2,
               "name '-v' starts with '-'"},
        BadMap{"bad count and unknown word order", HEAD "A,1,BYTE,read,,,,0,little\n", 2,
               "count '0' is not a whole number from 1 to 250"},
        BadMap{"both bounds beyond the type", HEAD "A,1,UINT16,read,-1,65536,,,\n", 2,
               "max '65536' is beyond the range of UINT16"},
        BadMap{"min beyond the type, max not a number", HEAD "A,1,UINT16,read,-1,x,,,\n", 2,
               "max 'x' is not a number"},
        BadMap{"max beyond the type, default not a number", HEAD "A,1,UINT16,read,,65536,x,,\n", 2,
               "max '65536' is beyond the range of UINT16"},
        BadMap{"min above max, default not a number", HEAD "A,1,INT32,read,5,4,x,,\n", 2,
               "min 5 is above max 4"},
        BadMap{"fraction for an integer max", HEAD "A,1,UINT32,read,,0.5,,,\n", 2,
               "max '0.5' is not a whole number, as UINT32 values are"},
        // Kinds, and what each takes.
        BadMap{"unknown kind", K "A,coils,1,,read,,,,,,,,\n", 2,
               "unknown kind 'coils' (holding, input, coil or discrete)"},
        BadMap{"input register written", K "A,input,1,UINT16,read-write,,,,,,,,\n", 2,
               "input registers are read-only: access 'read-write' is not read"},
        BadMap{"discrete input written", K "A,discrete,1,,write,,,,,,,,\n", 2,
               "discrete inputs are read-only: access 'write' is not read"},
        BadMap{"coil of a wider type", K "A,coil,1,UINT16,read,,,,,,,,\n", 2,
               "a coil is BOOL, not UINT16"},
        BadMap{"discrete input of a wider type", K "A,discrete,1,FLOAT32,read,,,,,,,,\n", 2,
               "a discrete input is BOOL, not FLOAT32"},
        BadMap{"BOOL holding register", K "A,holding,1,BOOL,read,,,,,,,,\n", 2,
               "BOOL applies to coils, discrete inputs and bit rows only"},
        BadMap{"empty type of a whole register", K "A,input,1,,read,,,,,,,,\n", 2,
               "unknown type '' (UINT16, INT16, UINT32, INT32, UINT64, INT64, FLOAT32, FLOAT64, "
               "BOOL or BYTE)"},
        BadMap{"no type column, a whole register", "name,address,access\nA,1,read\n", 2,
               "unknown type '' (UINT16, INT16, UINT32, INT32, UINT64, INT64, FLOAT32, FLOAT64, "
               "BOOL or BYTE)"},
        BadMap{"count of a coil", "name,kind,address,access,count\nA,coil,1,read,2\n", 2,
               "count applies to BYTE registers only"},
        BadMap{"coil past the last address", K "A,coil,65536,,read,,,,,,,,\n", 2,
               "address '65536' is not a whole number from 0 to 65535"},
        // Bits.
        BadMap{"bit row of a wider type", K "A,holding,1,UINT16,read,,,,,,,3,\n", 2,
               "a bit row is BOOL, not UINT16"},
        BadMap{"bit beyond 15", K "A,holding,1,,read,,,,,,,16,\n", 2,
               "bit '16' is not a whole number from 0 to 15"},
        BadMap{"bit of 2^8 + 3", K "A,holding,1,,read,,,,,,,259,\n", 2,
               "bit '259' is not a whole number from 0 to 15"},
        BadMap{"bit of 2^8 - 1", K "A,holding,1,,read,,,,,,,255,\n", 2,
               "bit '255' is not a whole number from 0 to 15"},
        BadMap{"bit of 2^32 + 3", K "A,holding,1,,read,,,,,,,4294967299,\n", 2,
               "bit '4294967299' is not a whole number from 0 to 15"},
        BadMap{"negative bit", K "A,holding,1,,read,,,,,,,-1,\n", 2,
               "bit '-1' is not a whole number from 0 to 15"},
        BadMap{"bit not a number", K "A,input,1,,read,,,,,,,x,\n", 2,
               "bit 'x' is not a whole number from 0 to 15"},
        BadMap{"bit of a coil", K "A,coil,1,,read,,,,,,,0,\n", 2,
               "bit applies to holding and input registers only"},
        BadMap{"same bit twice", K "A,holding,1,,read,,,,,,,4,\nB,holding,1,,read,,,,,,,4,\n", 3,
               "bit 4 of 'B' is that of 'A' on line 2"},
        BadMap{"same bit twice, rows apart",
               K "A,holding,1,,read,,,,,,,4,\nC,holding,1,,read,,,,,,,5,\n"
                 "W,holding,5,UINT16,read,,,,,,,,\nB,holding,1,,read,,,,,,,4,\n",
               5, "bit 4 of 'B' is that of 'A' on line 2"},
        BadMap{"whole register after bits at its address",
               K "A,holding,3,,read,,,,,,,0,\nC,holding,3,,read,,,,,,,1,\n"
                 "B,holding,3,UINT16,read,,,,,,,,\n",
               4, "addresses of 'B' overlap 'A' on line 2"},
        BadMap{"whole register after rows out of order, over bits",
               K "A,input,3,,read,,,,,,,0,\nW,input,8,INT16,read,,,,,,,,\n"
                 "B,input,2,INT32,read,,,,,,,,\n",
               4, "addresses of 'B' overlap 'A' on line 2"},
        BadMap{"bit of a whole register",
               K "A,holding,1,UINT32,read,,,,,,,,\n"
                 "B,holding,2,,read,,,,,,,0,\n",
               3, "addresses of 'B' overlap 'A' on line 2"},
        BadMap{"whole register over bits",
               K "A,input,2,,read,,,,,,,0,\n"
                 "B,input,1,INT32,read,,,,,,,,\n",
               3, "addresses of 'B' overlap 'A' on line 2"},
        BadMap{"two coils at one address", K "A,coil,7,,read,,,,,,,,\nB,coil,7,,read,,,,,,,,\n", 3,
               "addresses of 'B' overlap 'A' on line 2"},
        // Orders.
        BadMap{"unknown order", K "A,holding,1,UINT32,read,,,,ADCB,,,,\n", 2,
               "unknown order 'ADCB' (ABCD, CDAB, BADC, DCBA, AB or BA)"},
        BadMap{"order and word_order",
               "name,address,type,access,order,word_order\n"
               "A,1,UINT32,read,CDAB,low-first\n",
               2, "order and word_order both given; give one"},
        BadMap{"order of a BYTE register", K "A,holding,1,BYTE,read,,,,BADC,,,,\n", 2,
               "order 'BADC' applies to numeric types only, not BYTE"},
        BadMap{"order of a coil", K "A,coil,1,,read,,,,BA,,,,\n", 2,
               "order 'BA' applies to 16-bit types only"},
        BadMap{"16-bit order on a 32-bit type", K "A,holding,1,UINT32,read,,,,AB,,,,\n", 2,
               "order 'AB' applies to 16-bit types only"},
        BadMap{"16-bit order on a 64-bit type", K "A,holding,1,FLOAT64,read,,,,BA,,,,\n", 2,
               "order 'BA' applies to 16-bit types only"},
        BadMap{"low-first on INT16", HEAD "A,1,INT16,read,,,,,low-first\n", 2,
               "word_order low-first applies to 32-bit types only"},
        BadMap{"low-first on a BYTE register", HEAD "A,1,BYTE,read,,,,2,low-first\n", 2,
               "word_order low-first applies to 32-bit types only"},
        BadMap{"16-bit order on a BYTE register", K "A,holding,1,BYTE,read,,,,AB,,,,\n", 2,
               "order 'AB' applies to 16-bit types only"},
        // Scaling.
        BadMap{"scale of zero", K "A,holding,1,UINT16,read,,,,,0,,,\n", 2,
               "scale '0' is not a finite nonzero number"},
        BadMap{"scale beyond a double", K "A,holding,1,UINT16,read,,,,,1e999,,,\n", 2,
               "scale '1e999' is not a number or a register's name"},
        BadMap{"scale of a BYTE register", K "A,holding,1,BYTE,read,,,,,2,,,\n", 2,
               "scale applies to numeric types only, not BYTE"},
        BadMap{"scale of a coil", K "A,coil,1,,read,,,,,2,,,\n", 2,
               "scale applies to numeric types only, not BOOL"},
        BadMap{"scaled by itself", K "A,holding,1,UINT16,read,,,,,A,,,\n", 2,
               "'A' is scaled by itself"},
        BadMap{"offset not a number", K "A,holding,1,UINT16,read,,,,,,x,,\n", 2,
               "offset 'x' is not a number"},
        BadMap{"offset of a bit", K "A,holding,1,,read,,,,,,1,3,\n", 2,
               "offset applies to numeric types only, not BOOL"},
        BadMap{"scaled max beyond the type", K "A,holding,1,UINT16,read,,6553.6,,,0.1,,,\n", 2,
               "max '6553.6' is beyond what UINT16 holds at this scale and offset (0 to 6553.5)"},
        BadMap{"scaled min beyond the type", K "A,holding,1,UINT16,read,-1,,,,0.1,-0.5,,\n", 2,
               "min '-1' is beyond what UINT16 holds at this scale and offset (-0.5 to 6553)"},
        BadMap{"scaled default beyond the type", K "A,holding,1,UINT16,read,,,7000,,0.1,,,\n", 2,
               "default '7000' is beyond what UINT16 holds at this scale and offset (0 to 6553.5)"},
        BadMap{"scaled default outside min-max", K "A,holding,1,UINT16,read,1,2,2.5,,0.1,,,\n", 2,
               "default 2.5 is outside min-max"},
        BadMap{"register-scaled min above max",
               K "A,holding,1,UINT16,read,2,1,,,E,,,\n"
                 "E,holding,2,INT16,read,,,,,,,,\n",
               2, "min 2 is above max 1"},
        BadMap{"scale register missing", K "A,holding,1,UINT16,read,,,,,E,,,\n", 2,
               "'A' is scaled by 'E', which is not in the map"},
        BadMap{"scale register write-only",
               K "A,holding,1,UINT16,read,,,,,E,,,\n"
                 "E,holding,2,INT16,write,,,,,,,,\n",
               2, "'A' is scaled by 'E', which cannot be read"},
        BadMap{"scale register a coil",
               K "A,holding,1,UINT16,read,,,,,E,,,\n"
                 "E,coil,2,,read,,,,,,,,\n",
               2, "'A' is scaled by 'E', which is not a holding or input register"},
        BadMap{"scale register a bit",
               K "A,holding,1,UINT16,read,,,,,E,,,\n"
                 "E,input,2,,read,,,,,,,1,\n",
               2, "'A' is scaled by 'E', which is a bit, not a whole register"},
        BadMap{"scale register a float",
               K "A,holding,1,UINT16,read,,,,,E,,,\n"
                 "E,holding,2,FLOAT32,read,,,,,,,,\n",
               2, "'A' is scaled by 'E', which is not one whole number (FLOAT32)"},
        BadMap{"scale register itself scaled",
               K "A,holding,1,UINT16,read,,,,,E,,,\n"
                 "E,holding,2,INT16,read,,,,,F,,,\n"
                 "F,holding,3,INT16,read,,,,,,,,\n",
               2, "'A' is scaled by 'E', which is itself scaled by a register"},
        // Write functions.
        BadMap{"unknown write function", K "A,holding,1,UINT16,read-write,,,,,,,,both\n", 2,
               "unknown write_function 'both' (single or multiple)"},
        BadMap{"write function of an input register", K "A,input,1,UINT16,read,,,,,,,,single\n", 2,
               "write_function applies to holding registers and coils only"},
        BadMap{"write function of a discrete input", K "A,discrete,1,,read,,,,,,,,multiple\n", 2,
               "write_function applies to holding registers and coils only"},
        BadMap{"write function of a bit", K "A,holding,1,,read-write,,,,,,,2,multiple\n", 2,
               "write_function applies to whole registers only, not to a bit"},
        BadMap{"single write of two words", K "A,holding,1,UINT32,read-write,,,,,,,,single\n", 2,
               "write_function single applies to one-word registers only, not to 2 words"},
        // Data-sheet register numbers.
        BadMap{"address and register", "name,address,register,type,access\nA,1,40001,UINT16,read\n",
               2, "address and register both given; give one"},
        BadMap{"no address or register", "name,register,type,access\nA,,UINT16,read\n", 2,
               "no address or register given"},
        BadMap{"kind against its register",
               "name,kind,register,type,access\n"
               "A,coil,40001,UINT16,read\n",
               2, "kind 'coil' is not that of register '40001' (holding)"},
        BadMap{"register 0", R "0,UINT16,read\n", 2, REGISTER_REFUSED("0")},
        BadMap{"register 10000", R "10000,,read\n", 2, REGISTER_REFUSED("10000")},
        BadMap{"register 20001", R "20001,UINT16,read\n", 2, REGISTER_REFUSED("20001")},
        BadMap{"register 29999", R "29999,UINT16,read\n", 2, REGISTER_REFUSED("29999")},
        BadMap{"register 40000", R "40000,UINT16,read\n", 2, REGISTER_REFUSED("40000")},
        BadMap{"register 50000", R "50000,UINT16,read\n", 2, REGISTER_REFUSED("50000")},
        BadMap{"register 000000", R "000000,UINT16,read\n", 2, REGISTER_REFUSED("000000")},
        BadMap{"register 065537", R "065537,,read\n", 2, REGISTER_REFUSED("065537")},
        BadMap{"register 200001", R "200001,UINT16,read\n", 2, REGISTER_REFUSED("200001")},
        BadMap{"register 465537", R "465537,UINT16,read\n", 2, REGISTER_REFUSED("465537")},
        BadMap{"register of seven digits", R "4000001,UINT16,read\n", 2,
               REGISTER_REFUSED("4000001")},
        BadMap{"register with a sign", R "+40001,UINT16,read\n", 2, REGISTER_REFUSED("+40001")},
        BadMap{"register in hex", R "0x9C41,UINT16,read\n", 2, REGISTER_REFUSED("0x9C41")},
        // Of a line's faults, the one in the first field.
        BadMap{"read-only kind and bad bit", K "A,input,1,,write,,,,,,,16,\n", 2,
               "input registers are read-only: access 'write' is not read"},
        // "No value" marks and SunSpec models.
        BadMap{"no_value on text", N "A,,0,BYTE,read,0,,\n", 2,
               "no_value applies to numeric types only, not BYTE"},
        BadMap{"no_value wider than the type", N "A,,0,INT16,read,0x18000,,\n", 2,
               "no_value '0x18000' has more than the 16 bits of INT16"},
        BadMap{"no_value not a number", N "A,,0,UINT32,read,0xFFFF;0,,\n", 2,
               "no_value '0xFFFF;0' is not a number, a hex number after 0x, NaN or none"},
        BadMap{"no_value NaN on an integer", N "A,,0,UINT16,read,NaN,,\n", 2,
               "no_value 'NaN' applies to FLOAT32 and FLOAT64 only"},
        BadMap{"model not a number", N "A,,0,UINT16,read,,one,\n", 2,
               "sunspec_model 'one' is not a whole number from 1 to 65534"},
        BadMap{"model of the end marker", N "A,,0,UINT16,read,,65535,\n", 2,
               "sunspec_model '65535' is not a whole number from 1 to 65534"},
        BadMap{"instance of no model", N "A,,0,UINT16,read,,,2\n", 2,
               "sunspec_instance applies to SunSpec rows only (those with a sunspec_model)"},
        BadMap{"instance 0", N "A,,0,UINT16,read,,160,0\n", 2,
               "sunspec_instance '0' is not a whole number from 1 to 255"},
        BadMap{"offset of a model's length", N "A,,1,UINT16,read,,103,\n", 2,
               "address '1' of a SunSpec row is its offset from 2 on: 0 and 1 are its model's ID "
               "and length"},
        BadMap{"model of input registers", N "A,input,2,UINT16,read,,103,\n", 2,
               "a SunSpec row is a holding register, not input"},
        BadMap{"model with a register number",
               "name,register,type,access,sunspec_model\nA,40072,UINT16,read,103\n", 2,
               "register and sunspec_model both given; a SunSpec row gives its offset in "
               "address"},
        // Views of a register described above them.
        BadMap{"bit 16 of a 16-bit register",
               K "W,holding,1,UINT16,read,,,,,,,,\n"
                 "B,holding,1,,read,,,,,,,16,\n",
               3, "bit '16' is not a whole number from 0 to 15"},
        BadMap{"bit 32 of a 32-bit register",
               K "W,input,1,INT32,read,,,,,,,,\n"
                 "B,input,1,,read,,,,,,,32,\n",
               3, "bit '32' is not a whole number from 0 to 31"},
        BadMap{"bit past 15 before its 32-bit register",
               K "B,input,1,,read,,,,,,,16,\n"
                 "W,input,1,INT32,read,,,,,,,,\n",
               2, "bit '16' is not a whole number from 0 to 15"},
        BadMap{"bit of a float",
               K "W,holding,1,FLOAT32,read,,,,,,,,\n"
                 "B,holding,1,,read,,,,,,,0,\n",
               3, "addresses of 'B' overlap 'W' on line 2"},
        BadMap{"bit of the second word",
               K "W,holding,1,UINT32,read,,,,,,,,\n"
                 "B,holding,2,,read,,,,,,,0,\n",
               3, "addresses of 'B' overlap 'W' on line 2"},
        BadMap{"a view of another type",
               K "W,holding,1,UINT32,read,,,,,,,,\n"
                 "V,holding,1,INT32,read,,,,,0.1,,,\n",
               3, "addresses of 'V' overlap 'W' on line 2"},
        BadMap{"a view of another order",
               K "W,holding,1,UINT32,read,,,,,,,,\n"
                 "V,holding,1,UINT32,read,,,,CDAB,0.1,,,\n",
               3, "addresses of 'V' overlap 'W' on line 2"},
        BadMap{"a view scaled alike",
               K "W,holding,1,UINT16,read,,,,,0.1,,,\n"
                 "V,holding,1,UINT16,read,,,,,,,,\n"
                 "X,holding,1,UINT16,read,,,,,0.1,,,\n",
               4, "addresses of 'X' overlap 'W' on line 2"},
        BadMap{"a word after its bits",
               K "W,input,1,UINT16,read,,,,,,,,\n"
                 "V,holding,1,,read,,,,,,,0,\n"
                 "X,holding,1,UINT16,read,,,,,,,,\n",
               4, "addresses of 'X' overlap 'V' on line 3"},
        BadMap{"offsets overlapping in a model",
               N "A,,2,UINT32,read,,103,\nB,,3,UINT16,read,,103,\n", 3,
               "addresses of 'B' overlap 'A' on line 2"}),
    [](const testing::TestParamInfo<BadMap>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

#undef HEAD
#undef K
#undef R
#undef N
#undef REGISTER_REFUSED

// Names of every length a few reads of eight take, with a character that is
// no name's at each place: refused for it, and the same names without it
// accepted.
TEST(RegisterMapFileNames, CharactersAreCheckedAtEveryPlace)
{
    const std::string_view nameChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-";
    // Around each name character's range, and the bytes of UTF-8 text.
    const std::string_view others = "!$/:;<>@[\\]^`{|}~\x7f\x80\xc3\xff";
    const std::string_view wrong = " has a character other than letters, digits, '_', '.' and '-'";
    for (std::size_t length = 1; length <= 26; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) {
            name += nameChars[(length * 7 + i) % nameChars.size()];
        }
        if (name[0] == '-') {
            name[0] = 'A';
        }
        SCOPED_TRACE(name);
        const auto accepted =
            ParseRegisterMap("name,address,type,access\n" + name + ",1,UINT16,read\n");
        EXPECT_EQ(std::get_if<MapFileError>(&accepted), nullptr);
        for (std::size_t place = 0; place < length; ++place) {
            std::string bad = name;
            bad[place] = others[(length + place) % others.size()];
            SCOPED_TRACE(place);
            const auto result =
                ParseRegisterMap("name,address,type,access\n" + bad + ",1,UINT16,read\n");
            const auto* error = std::get_if<MapFileError>(&result);
            ASSERT_NE(error, nullptr) << "accepted";
            EXPECT_EQ(error->line, 2);
            const std::string_view reason = error->reason;
            EXPECT_EQ(reason.substr(0, 6), "name '");
            EXPECT_TRUE(reason.size() > wrong.size() &&
                        reason.substr(reason.size() - wrong.size()) == wrong)
                << reason;
        }
    }
}

// Records across a window's edge: each text through every window comes
// out as it does read whole, and that is what it should be.
struct WindowCase {
    const char* what;
    std::string text;
    // "refused: line N: ..." or the number of registers read.
    std::string expected;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.what;
}

class RegisterMapFileWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(RegisterMapFileWindows, ReadAsTheTextWhole)
{
    const auto& c = GetParam();
    const auto whole = ParseRegisterMap(c.text);
    if (std::holds_alternative<MapFileError>(whole)) {
        EXPECT_EQ(Outcome(whole), c.expected);
    } else {
        EXPECT_EQ(std::to_string(std::get<MapFile>(whole).registers.size()), c.expected)
            << Outcome(whole);
    }
    ExpectTheFileReadsAsTheText(c.text);
}

#define W "name,address,type,access,unit,description\n"

INSTANTIATE_TEST_SUITE_P(
    Edges, RegisterMapFileWindows,
    testing::Values(
        WindowCase{"quoted cell with line ends",
                   W "A,0,UINT16,read,V,\"one\ntwo,\r\n\"\"three\"\"\nfour\"\nB,1,UINT16,read,,x\n"
                     "C,2,UINT16,bad,,\n",
                   "refused: line 7: unknown access 'bad' (read, write or read-write)"},
        WindowCase{"row longer than any small window",
                   W "A,0,UINT16,read,V,\"" + std::string(300, 'd') + "\"\"" +
                       std::string(300, 'e') + "\"\nB,1,UINT16,read,mA,\n",
                   "2"},
        WindowCase{"quoted names and units with doubled quotes",
                   W "\"A\",0,UINT16,read,\"in\"\"\",\"x\"\"y\"\n\"B\",1,UINT16,read,\"\"\"\",\n",
                   "2"},
        WindowCase{"fault on each line in turn",
                   W "A,0,UINT16,read,,\nB,1,UINT16,read,,\nC,2,UINT16,read,,\nD,2,UINT16,read,,\n",
                   "refused: line 5: addresses of 'D' overlap 'C' on line 4"},
        WindowCase{"cells with blanks, carriage returns and other marks in them",
                   "name,address,type,access,min,max,unit\nA,0,INT16,read,-1000,-1,\tm s \n"
                   "B,1,INT16,read-write, -5 ,-2,a!b\r\nC,2,INT16,read,,,\x01\r\r\n",
                   "refused: line 4: unit has a control character"},
        WindowCase{"last line without a line end", W "A,0,UINT16,read,V,\"a,b\"", "1"},
        WindowCase{"last line ending in a carriage return", W "A,0,UINT16,read,V,x\r", "1"},
        WindowCase{"Windows line ends, a byte order mark, comments and blank lines",
                   "\xEF\xBB\xBF# made by hand\r\n\r\n" W
                   "\r\n  # between\r\nA,0,UINT16,read,V,x\r\n"
                   "\r\nB,1,FLOAT32,read,,\"y\r\nz\"\r\n",
                   "2"},
        // Rows found a block of bytes at a time: rows of 15, 16 and 17
        // bytes, runs of empty cells, and the last row's end at each byte
        // of a block as the window moves.
        WindowCase{"rows about a block long and runs of empty cells",
                   "name,address,type,access\nA,0,INT16,read\nAB,1,INT16,read\nABC,2,INT16,read\n"
                   "ABCD,3,INT16,read,\n",
                   "refused: line 5: 5 cells, the header has 4"},
        WindowCase{"empty cells filling a block and more",
                   "name,address,type,access,min,max,default,unit,scale,offset,bit,order,kind,"
                   "count,word_order,write_function,description\n"
                   "A,0,INT16,read,,,,,,,,,,,,,\nB,1,INT16,read,,,,,,,,,,,,,\"\"\n"
                   "C,2,INT16,read,,,,,,,,,,,,,,,,\n",
                   "refused: line 4: 20 cells, the header has 17"},
        WindowCase{"last row a block long without a line end",
                   "name,address,type,access\nA,0,INT16,read\nAB,1,INT16,read", "2"},
        WindowCase{"quoted cell never closed",
                   W "A,0,UINT16,read,V,x\nB,1,UINT16,read,,\"open\nstill open\n",
                   "refused: line 3: a quoted cell is not closed"},
        WindowCase{"text after a closing quote near the end", W "A,0,UINT16,read,V,\"x\"y\n",
                   "refused: line 2: text after the closing quote of a cell"},
        // The description is read by nothing, yet its quotes are checked as
        // any other cell's, wherever it stands.
        WindowCase{"descriptions with doubled quotes, blanks, line ends and a nul",
                   Bytes("name,description,address,type,access\n"
                         "A,\"say \"\"hi\"\"\tthere\0 \"\"\"\" ok\",0,UINT16,read\n"
                         "B,\"\"\"\"  ,1,UINT16,read\nC,\"\"\"x\r\ny\"\"\",2,UINT16,bad\n"),
                   "refused: line 4: unknown access 'bad' (read, write or read-write)"},
        WindowCase{"text after the closing quote of a description",
                   "name,description,address,type,access\nA,\"x\"\"y\"z,0,UINT16,read\n",
                   "refused: line 2: text after the closing quote of a cell"},
        WindowCase{"description never closed after a doubled quote",
                   W "A,0,UINT16,read,V,x\nB,1,UINT16,read,,\"open \"\"\n",
                   "refused: line 3: a quoted cell is not closed"},
        WindowCase{
            "a nul in a name", Bytes(W "A,0,UINT16,read,,\nB\0C,1,UINT16,read,,\n"),
            "refused: line 3: name 'B\\x00C' has a character other than letters, digits, '_', '.' "
            "and '-'"},
        WindowCase{"UTF-16", Wide(W "A,0,UINT16,read,,\n", 2, false),
                   "refused: line 0: UTF-16 text; a map must be UTF-8 (or ASCII)"},
        WindowCase{"nothing but a byte order mark", "\xEF\xBB\xBF",
                   "refused: line 0: no header line"}));

#undef W

// Each cell of a text without quotes written another way that means the
// same: quoted, or with blanks around it.
std::string EveryCell(const std::string& text, const std::string& before, const std::string& after)
{
    std::string out;
    std::string cell;
    for (const char c : text) {
        if (c == ',' || c == '\n') {
            out += before + cell + after + c;
            cell.clear();
        } else {
            cell += c;
        }
    }
    return out + cell;
}

// Plain cells are taken in one scan, any other read in full: a map's cells
// quoted, or with blanks around them and Windows line ends, read as the
// plain ones do, and so do their refusals.
class RegisterMapFileCellsWrittenAnyWay : public testing::TestWithParam<std::string> {};

TEST_P(RegisterMapFileCellsWrittenAnyWay, ReadAsPlainCells)
{
    const std::string plain = GetParam();
    const std::string read = Outcome(ParseRegisterMap(plain));
    EXPECT_EQ(Outcome(ParseRegisterMap(EveryCell(plain, "\"", "\""))), read);
    EXPECT_EQ(Outcome(ParseRegisterMap(EveryCell(plain, " ", "\t"))), read);
    std::string windows;
    for (const char c : EveryCell(plain, "\t", " ")) {
        windows += c == '\n' ? "\r\n" : std::string(1, c);
    }
    EXPECT_EQ(Outcome(ParseRegisterMap(windows)), read);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, RegisterMapFileCellsWrittenAnyWay,
    testing::Values(support::LargeMapText(40),
                    "name,kind,address,type,access,order,scale,offset,bit,write_function\n"
                    "FLOW,input,0x10,FLOAT64,read,DCBA,0.5,-4,,\n"
                    "EXP,holding,20,INT16,read,,,,,\n"
                    "LEVEL,holding,21,INT32,read-write,CDAB,EXP,,,multiple\n"
                    "PUMP,coil,5,,read-write,,,,,single\n"
                    "READY,holding,30,,read-write,,,,15,\n"
                    "BYTES,,40,UINT16,read-write,BA,,,,\n",
                    "name,register,type,access,min,max,default\nA,40001,INT16,read-write,-5,-1,-2\n"
                    "B,30001,UINT16,read,,,\n",
                    "name,address,type,access\nA,0,UINT16,read\nB,0,UINT16,read\n",
                    "name,address,type,access,min,max\nA,0,UINT16,read,-1,5\n",
                    "name,address,type,access\nA,1,UINT16,reed\n"));

class RegisterMapFileOnDisk : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = folder_.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static std::string Refusal(const std::string& path)
    {
        const auto result = LoadRegisterMapFile(path);
        const auto* error = std::get_if<MapFileError>(&result);
        return error == nullptr ? "accepted" : Describe(path, *error);
    }

    support::TempFolder folder_{"map-file-test"};
};

TEST_F(RegisterMapFileOnDisk, LoadsARegularFile)
{
    const auto path = Write("tank.csv", "name,address,type,access\nTANK_LEVEL,0,FLOAT32,read\n");
    EXPECT_EQ(Rows(LoadRegisterMapFile(path)).size(), 1u);
}

TEST_F(RegisterMapFileOnDisk, NamesTheFileAndLineOfABadRow)
{
    const auto path = Write("tank.csv", "name,address,type,access\nTANK_LEVEL,0,DOUBLE,read\n");
    EXPECT_EQ(Refusal(path), path +
                                 ":2: unknown type 'DOUBLE' (UINT16, INT16, UINT32, INT32, UINT64, "
                                 "INT64, FLOAT32, FLOAT64, BOOL or BYTE)");
}

TEST_F(RegisterMapFileOnDisk, ReadsAFileLargerThanItsWindowAsItsTextWhole)
{
    // Several windows' worth, and a bad line far into it.
    std::string text = support::LargeMapText(4000);
    ASSERT_GT(text.size(), 3u * 64 * 1024);
    const auto path = Write("large.csv", text);
    const auto rows = Rows(LoadRegisterMapFile(path));
    ASSERT_EQ(rows.size(), 4000u);
    EXPECT_EQ(rows[3999].name, "REGISTER_03999");
    EXPECT_EQ(rows[3999].line, 4001);
    EXPECT_EQ(Outcome(LoadRegisterMapFile(path)), Outcome(ParseRegisterMap(text)));

    text += "REGISTER_00007,9000,UINT16,read,,,,,\n";
    const auto bad = Write("bad.csv", text);
    EXPECT_EQ(Refusal(bad), bad + ":4002: name 'REGISTER_00007' is already on line 9");
}

TEST_F(RegisterMapFileOnDisk, RefusesWhatIsNotASmallRegularFile)
{
    const std::string missing = folder_.Path() + "/none.csv";
    EXPECT_EQ(Refusal(missing), missing + ": no such file");
    EXPECT_EQ(Refusal(folder_.Path()), folder_.Path() + ": a directory, not a file");

    const std::string fifo = folder_.Path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Refusal(fifo), fifo + ": not a regular file");

    // A header and rows past the limit: refused before any of it is parsed.
    std::string big = "name,address,type,access\n";
    for (int i = 0; big.size() <= kMaxMapFileBytes; ++i) {
        big += "REGISTER_WITH_A_LONG_NAME_" + std::to_string(i) + "," + std::to_string(i % 60000) +
               ",UINT16,read\n";
    }
    const auto huge = Write("huge.csv", big);
    EXPECT_EQ(Refusal(huge), huge + ": larger than 1048576 bytes");
}

TEST_F(RegisterMapFileOnDisk, ShowsAnOddPathOnOneLine)
{
    const std::string odd = folder_.Path() + "/tank\n\x1b[2J.csv";
    EXPECT_EQ(Refusal(odd), folder_.Path() + "/tank\\n\\x1b[2J.csv: no such file");
}

TEST_F(RegisterMapFileOnDisk, RefusesAFileItCannotRead)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads any file";
    }
    const auto path = Write("locked.csv", "name,address,type,access\nA,0,UINT16,read\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Refusal(path), path + ": cannot be opened: Permission denied");
}

}  // namespace

namespace {

// The shipped file is the built-in map's source, made into the compiled
// table by a script of the build: the table must hold what this parser reads
// from the file, and name the file's lines.
TEST(ShippedRegisterMap, EqualsTheBuiltInMap)
{
    const auto rows = Rows(LoadRegisterMapFile(STANDIN_BUILTIN_MAP));
    const auto& registers = StandardRegisterMap().Registers();
    ASSERT_EQ(rows.size(), registers.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto& reg = registers[i];
        SCOPED_TRACE(reg.name);
        EXPECT_EQ(row.line, StandardRegisterLines()[i]);
        EXPECT_EQ(row.name, reg.name);
        EXPECT_EQ(row.address, reg.address);
        EXPECT_EQ(row.type, reg.type);
        EXPECT_EQ(row.access, reg.access);
        EXPECT_EQ(row.min, reg.min);
        EXPECT_EQ(row.max, reg.max);
        EXPECT_EQ(row.defaultValue, reg.defaultValue);
        EXPECT_EQ(row.count, reg.count);
        EXPECT_EQ(row.byteOrder, reg.byteOrder);
        EXPECT_EQ(row.kind, reg.kind);
        EXPECT_EQ(row.scale, reg.scale);
        EXPECT_EQ(row.offset, reg.offset);
        EXPECT_EQ(row.ScaleRegister(), reg.ScaleRegister());
        EXPECT_EQ(row.bit, reg.bit);
        EXPECT_EQ(row.writeFunction, reg.writeFunction);
    }
}

}  // namespace
