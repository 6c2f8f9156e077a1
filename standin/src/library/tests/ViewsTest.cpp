// Rows that view a register another row describes: a status word and its
// bits, a 32-bit alarm word's bits, a register raw and scaled. On a
// simulated device they share the register's values, in memory and in its
// state file.
#include "library/DeviceIdentity.h"
#include "mapfile/ChosenRegisterMap.h"
#include "mapfile/RegisterMapFile.h"
#include "registers/RegisterAccess.h"
#include "store/FileRegisterStore.h"
#include "support/Files.h"
#include "support/Osprey.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace {

using namespace corvane_sim;
using support::Osprey;

constexpr const char* kMap =
    "name,address,type,access,scale,bit,default\n"
    "CONTROL,0,UINT16,read-write,,,5\n"
    "RUN,0,,read-write,,0,\n"
    "REVERSE,0,,read-write,,1,\n"
    "RESET,0,,write,,15,\n"
    "ALARMS,2,UINT32,read-write,,,\n"
    "ALARM_20,2,,read-write,,20,\n"
    "SIGNED,4,INT32,read-write,,,\n"
    "SIGN,4,,read-write,,31,\n"
    "STATUS,6,UINT16,read,,,\n"
    "LATCH,6,,read-write,,3,\n"
    "POWER_RAW,8,INT16,read-write,,,\n"
    "POWER,8,INT16,read-write,0.1,,\n";

RegisterMap ViewsMap()
{
    auto parsed = ParseRegisterMap(kMap);
    if (const auto* error = std::get_if<MapFileError>(&parsed)) {
        ADD_FAILURE() << "line " << error->line << ": " << error->reason;
        return RegisterMap(std::vector<Register>{});
    }
    return MapOfFile(std::get<MapFile>(std::move(parsed)));
}

class Views : public testing::Test {
protected:
    Views() { Reopen(); }

    // Another process's view of the device, from its state file.
    void Reopen()
    {
        access_.reset();
        store_ = std::make_unique<FileRegisterStore>(folder_, Osprey().serialNumber, map_,
                                                     InitialValueArray(Osprey(), map_));
        access_ = std::make_unique<RegisterAccess>(map_, *store_);
    }
    double Read(const char* name)
    {
        double value = -12345;
        EXPECT_EQ(access_->ReadName(name, value), Status::Ok) << name;
        return value;
    }
    void Write(const char* name, double value)
    {
        EXPECT_EQ(access_->WriteName(name, value), Status::Ok) << name << " " << value;
    }
    std::string StateText() const
    {
        return support::ContentOf(folder_ / ("device-" + std::to_string(Osprey().serialNumber) +
                                             "-map-" + map_.StateTag() + ".state"));
    }

    const support::TempFolder temp_{"cvm-views"};
    const std::filesystem::path folder_{temp_.Path()};
    RegisterMap map_ = ViewsMap();
    std::unique_ptr<FileRegisterStore> store_;
    std::unique_ptr<RegisterAccess> access_;
};

TEST_F(Views, BitsReadTheirWordAndWriteOnlyTheirBit)
{
    // The word's default is its bits' start.
    EXPECT_EQ(Read("RUN"), 1);
    EXPECT_EQ(Read("REVERSE"), 0);
    Write("REVERSE", 1);
    EXPECT_EQ(Read("CONTROL"), 7);
    Write("RUN", 0);
    EXPECT_EQ(Read("CONTROL"), 6);
    Write("CONTROL", 0x8001);
    EXPECT_EQ(Read("RUN"), 1);
    EXPECT_EQ(Read("REVERSE"), 0);
    // A write-only bit of a kept word sets its bit there too.
    Write("CONTROL", 0);
    Write("RESET", 1);
    EXPECT_EQ(Read("CONTROL"), 0x8000);
}

TEST_F(Views, BitsOf32BitRegistersReachPast15)
{
    Write("ALARM_20", 1);
    EXPECT_EQ(Read("ALARMS"), 1 << 20);
    Write("SIGN", 1);
    EXPECT_EQ(Read("SIGNED"), -2147483648.0);
    Write("SIGNED", 5);
    EXPECT_EQ(Read("SIGN"), 0);
    Write("SIGNED", -1);
    EXPECT_EQ(Read("SIGN"), 1);
}

TEST_F(Views, ARawAndAScaledRowAreOneRegister)
{
    Write("POWER", -12.3);
    EXPECT_EQ(Read("POWER_RAW"), -123);
    Write("POWER_RAW", 456);
    EXPECT_EQ(Read("POWER"), 45.6);
}

TEST_F(Views, AReadOnlyWordKeepsWhatAWritableViewWrites)
{
    Write("LATCH", 1);
    EXPECT_EQ(Read("STATUS"), 8);
    EXPECT_EQ(access_->WriteName("STATUS", 0), Status::RegisterReadOnly);
}

TEST_F(Views, TheStateFileKeepsEachRegisterOnceUnderItsOwnName)
{
    Write("REVERSE", 1);
    Write("ALARM_20", 1);
    Write("POWER", 1.5);
    Write("LATCH", 1);
    const std::string text = StateText();
    for (const char* kept :
         {"\nCONTROL 7\n", "\nALARMS 1048576\n", "\nPOWER_RAW 15\n", "\nSTATUS 8\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
    }
    for (const char* view : {"\nREVERSE ", "\nALARM_20 ", "\nPOWER ", "\nLATCH "}) {
        EXPECT_EQ(text.find(view), std::string::npos) << view << " in\n" << text;
    }
    Reopen();
    EXPECT_EQ(Read("REVERSE"), 1);
    EXPECT_EQ(Read("ALARM_20"), 1);
    EXPECT_EQ(Read("POWER"), 1.5);
    EXPECT_EQ(Read("LATCH"), 1);
}

}  // namespace
