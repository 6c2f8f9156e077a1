// The file-backed store against a real folder. Each store object stands for
// one process's view of a device.
#include "store/FileRegisterStore.h"

#include "library/DeviceIdentity.h"
#include "library/Library.h"
#include "platform/FileLock.h"
#include "status/Status.h"
#include "store/StateFile.h"
#include "support/Files.h"
#include "support/Osprey.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_sim;
namespace fs = std::filesystem;

using support::ContentOf;
using support::NamesIn;
using support::Osprey;
using support::WriteFile;

// The store the library gives the first simulated device, in `folder`.
std::unique_ptr<FileRegisterStore> OspreyStore(
    const fs::path& folder, const RegisterMap& map,
    std::chrono::milliseconds patience = std::chrono::seconds(10))
{
    return std::make_unique<FileRegisterStore>(folder, Osprey().serialNumber, map,
                                               InitialValueArray(Osprey(), map), patience);
}
const Register& Reg(const char* name)
{
    return *StandardRegisterMap().FindByName(name);
}

class FileStoreTest : public ::testing::Test {
protected:
    FileRegisterStore Open(std::chrono::milliseconds patience = std::chrono::seconds(10))
    {
        return FileRegisterStore(folder_, Osprey().serialNumber, StandardRegisterMap(),
                                 InitialValueArray(Osprey(), StandardRegisterMap()), patience);
    }
    fs::path StateFilePath() const { return folder_ / "device-470010001.state"; }
    std::vector<std::string> Files() const { return NamesIn(folder_); }

    const support::TempFolder temp_{"cvm-store"};
    const fs::path folder_{temp_.Path()};
};

TEST_F(FileStoreTest, NothingWrittenMeansDefaultsAndNoFile)
{
    auto store = Open();
    EXPECT_EQ(store.Load(Reg("SETPOINT")), RawValues{0.0});
    EXPECT_EQ(store.Load(Reg("TEST_UINT16")), RawValues{4660.0});
    EXPECT_EQ(store.Load(Reg("SERIAL_NUMBER")), RawValues{470010001.0});
    EXPECT_TRUE(Files().empty());
}

TEST_F(FileStoreTest, AWriteReachesTheNextOpen)
{
    auto store = Open();
    store.Save(Reg("SETPOINT"), {2.5});
    store.Save(Reg("SCRATCH7"), {-3.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), RawValues{2.5});
    EXPECT_EQ(later.Load(Reg("SCRATCH7")), RawValues{-3.0});
}

TEST_F(FileStoreTest, AWriteStartsFromTheFileNotFromAnOldCopy)
{
    auto first = Open();
    auto second = Open();
    second.Save(Reg("SCRATCH1"), {11.0});
    first.Save(Reg("SCRATCH0"), {10.0});
    auto third = Open();
    EXPECT_EQ(third.Load(Reg("SCRATCH0")), RawValues{10.0});
    EXPECT_EQ(third.Load(Reg("SCRATCH1")), RawValues{11.0});
    EXPECT_EQ(first.Load(Reg("SCRATCH1")), RawValues{11.0})
        << "the writer's copy is what it wrote back";
}

TEST_F(FileStoreTest, AWriteKeepsWhatTheFileHeldAtOpen)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    auto store = Open();
    store.Save(Reg("SCRATCH0"), {10.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), RawValues{2.5});
    EXPECT_EQ(later.Load(Reg("SCRATCH0")), RawValues{10.0});
}

TEST_F(FileStoreTest, AWriteKeepsWhatOthersWroteSinceOpen)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    auto first = Open();
    Open().Save(Reg("SCRATCH1"), {11.0});
    first.Save(Reg("SCRATCH0"), {10.0});
    first.Save(Reg("SCRATCH2"), {12.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), RawValues{2.5});
    EXPECT_EQ(later.Load(Reg("SCRATCH0")), RawValues{10.0});
    EXPECT_EQ(later.Load(Reg("SCRATCH1")), RawValues{11.0});
    EXPECT_EQ(later.Load(Reg("SCRATCH2")), RawValues{12.0});
    EXPECT_EQ(first.Load(Reg("SCRATCH1")), RawValues{11.0});
}

// A change (a server's mask write) starts from what the file holds when
// it is made, not from the changer's old copy, and keeps the rest.
TEST_F(FileStoreTest, AChangeStartsFromWhatOthersWroteSinceOpen)
{
    auto changer = Open();
    Open().Save(Reg("TEST_UINT16"), {0x8001});
    Open().Save(Reg("SCRATCH0"), {10.0});
    RawValues seen;
    changer.Change(Reg("TEST_UINT16"), [&](RawValues& values) {
        seen = values;
        values[0] = values[0].Number() + 8;
    });
    EXPECT_EQ(seen, RawValues{0x8001});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("TEST_UINT16")), RawValues{0x8009});
    EXPECT_EQ(later.Load(Reg("SCRATCH0")), RawValues{10.0});
    EXPECT_EQ(changer.Load(Reg("TEST_UINT16")), RawValues{0x8009});
}

// Nor does it wait past its patience for a lock another holds.
TEST_F(FileStoreTest, AChangeUnderAHeldLockFailsAndChangesNothing)
{
    const OpenFolder folder(folder_, false);
    auto held = FileLock::Acquire(folder, "device-470010001.lock", std::chrono::seconds(1));
    ASSERT_TRUE(held);
    auto store = Open(std::chrono::milliseconds(100));
    bool called = false;
    try {
        store.Change(Reg("TEST_UINT16"), [&](RawValues&) { called = true; });
        ADD_FAILURE() << "changed";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.GetStatus(), Status::StateNotSaved);
    }
    EXPECT_FALSE(called);
    EXPECT_FALSE(fs::exists(StateFilePath()));
}

TEST_F(FileStoreTest, ReadsComeFromTheCopyTakenAtOpenUntilRefreshed)
{
    auto reader = Open();
    Open().Save(Reg("SETPOINT"), {1.0});
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), RawValues{0.0});
    reader.Refresh();
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), RawValues{1.0});
}

// A refresh that finds the file it read unchanged reads nothing; any other
// file at the name must still be read, however alike its size and times.
class RefreshAfterChange : public FileStoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefreshAfterChange, SeesTheNewValue)
{
    const bool inPlace = GetParam();
    Open().Save(Reg("SETPOINT"), {1.5});
    // Settled, as a file read again and again by a server is: written a while
    // ago, and not touched since (the change of its time is a change too).
    const auto settled = fs::last_write_time(StateFilePath()) - std::chrono::hours(1);
    fs::last_write_time(StateFilePath(), settled);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto reader = Open();
    reader.Refresh();
    ASSERT_EQ(reader.Load(Reg("SETPOINT")), RawValues{1.5});

    if (inPlace) {
        // As an editor saving over it would: same size, same name, same file.
        std::string body = ContentOf(StateFilePath());
        body.erase(body.rfind("checksum "));
        body.replace(body.find("SETPOINT 1.5"), 12, "SETPOINT 2.5");
        std::ofstream(StateFilePath(), std::ios::binary | std::ios::in | std::ios::out)
            << WithChecksum(body);
    } else {
        Open().Save(Reg("SETPOINT"), {2.5});
    }
    fs::last_write_time(StateFilePath(), settled);
    reader.Refresh();
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), RawValues{2.5});
    reader.Refresh();
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), RawValues{2.5});
}

INSTANTIATE_TEST_SUITE_P(Files, RefreshAfterChange, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InPlace" : "Replaced"; });

TEST_F(FileStoreTest, ResetPutsDefaultsInTheFile)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    Open().Save(Reg("TEST_UINT16"), {1.0});
    auto store = Open();
    store.Save(Reg("SIM_RESET"), {1});
    EXPECT_EQ(store.Load(Reg("SETPOINT")), RawValues{0.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), RawValues{0.0});
    EXPECT_EQ(later.Load(Reg("TEST_UINT16")), RawValues{4660.0});
}

TEST_F(FileStoreTest, WritesThatKeepNothingTouchNoFile)
{
    auto store = Open();
    store.Save(Reg("SYSTEM_REBOOT"), {5});
    store.Save(Reg("SIM_RESET"), {0});
    EXPECT_TRUE(Files().empty());
}

TEST_F(FileStoreTest, LeftoverTemporaryFileIsIgnored)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    // What a writer killed before its rename leaves behind.
    WriteFile(folder_ / "device-470010001.state.tmp", "corvane-sim-sta");
    EXPECT_EQ(Open().Load(Reg("SETPOINT")), RawValues{2.5});
    Open().Save(Reg("SETPOINT"), {3.5});
    EXPECT_EQ(Open().Load(Reg("SETPOINT")), RawValues{3.5});
}

// Two library instances stand for two processes using the same device.
TEST_F(FileStoreTest, EachOpenSeesWhatOtherProcessesWroteBefore)
{
    const StoreFactory inFolder = [&](int serialNumber, const RegisterMap& m, ValueArray defaults) {
        return std::make_unique<FileRegisterStore>(folder_, serialNumber, m, std::move(defaults));
    };
    Library reader(SimulatedDevices(), StandardRegisterMap(), inFolder);
    Library writer(SimulatedDevices(), StandardRegisterMap(), inFolder);
    int early = 0, handle = 0, late = 0;
    ASSERT_EQ(reader.Open(DeviceType::Osprey, ConnectionType::Any, Identifier{}, early),
              Status::Ok);
    ASSERT_EQ(writer.Open(DeviceType::Osprey, ConnectionType::Any, Identifier{}, handle),
              Status::Ok);
    ASSERT_EQ(writer.WriteName(handle, "SCRATCH5", 55), Status::Ok);

    ASSERT_EQ(reader.Open(DeviceType::Osprey, ConnectionType::Any, Identifier{}, late), Status::Ok);
    double value = 0;
    ASSERT_EQ(reader.ReadName(late, "SCRATCH5", value), Status::Ok);
    EXPECT_EQ(value, 55);
}

struct BadFile {
    const char* label;
    std::string content;
};

std::ostream& operator<<(std::ostream& os, const BadFile& c)
{
    return os << c.label;
}

class BadStateFile : public FileStoreTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadStateFile, IsKeptAsideAndDefaultsApply)
{
    const std::string& content = GetParam().content;
    WriteFile(StateFilePath(), content);

    auto store = Open();
    EXPECT_EQ(store.Load(Reg("SETPOINT")), RawValues{0.0});
    const auto names = Files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "device-470010001.lock");
    EXPECT_EQ(names[1].rfind("device-470010001.state.corrupt-", 0), 0u) << names[1];
    EXPECT_EQ(ContentOf(folder_ / names[1]), content) << "kept as it was";

    store.Save(Reg("SCRATCH2"), {4.0});
    EXPECT_EQ(Open().Load(Reg("SCRATCH2")), RawValues{4.0});
    EXPECT_EQ(Open().Load(Reg("SETPOINT")), RawValues{0.0});
}

const std::string kGood = WithChecksum("corvane-sim-state 1\ndevice 470010001\nSETPOINT 2.5\n");

INSTANTIATE_TEST_SUITE_P(
    Contents, BadStateFile,
    ::testing::Values(
        BadFile{"empty", ""}, BadFile{"garbage", std::string("\0\x01\x02 nothing of ours\n", 21)},
        BadFile{"cut_mid_line", kGood.substr(0, kGood.size() - 5)},
        BadFile{"other_format", "[device]\nSETPOINT = 2.5\n"},
        BadFile{"other_version",
                WithChecksum("corvane-sim-state 7\ndevice 470010001\nSETPOINT 2.5\n")},
        BadFile{"bad_checksum",
                [] {
                    std::string t = kGood;
                    char& last = t[t.size() - 2];
                    last = last == '0' ? '1' : '0';
                    return t;
                }()},
        BadFile{"huge_number",
                WithChecksum("corvane-sim-state 1\ndevice 470010001\nSETPOINT 1e99999\n")}),
    [](const auto& info) { return std::string(info.param.label); });

// The status a store's call failed with; Ok when it did not.
Status FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Failure& failure) {
        return failure.GetStatus();
    }
    return Status::Ok;
}

// Larger than a file of the map can be: not one the library wrote, so not
// one to set aside and replace by the defaults either.
class OversizedStateFile : public FileStoreTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(OversizedStateFile, IsRefusedAsTooLargeAndLeftAlone)
{
    const std::string& content = GetParam().content;
    auto early = Open();
    WriteFile(StateFilePath(), content);

    EXPECT_EQ(FailureOf([&] { Open(); }), Status::StateTooLarge) << "a new open";
    EXPECT_EQ(FailureOf([&] { early.Refresh(); }), Status::StateTooLarge);
    EXPECT_EQ(FailureOf([&] { early.Save(Reg("SETPOINT"), {2.5}); }), Status::StateTooLarge);
    EXPECT_EQ(early.Load(Reg("SETPOINT")), RawValues{0.0});
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"device-470010001.lock", "device-470010001.state"}));
    EXPECT_TRUE(ContentOf(StateFilePath()) == content) << "left as it was";
}

INSTANTIATE_TEST_SUITE_P(Contents, OversizedStateFile,
                         ::testing::Values(BadFile{"junk", std::string(200000, '7')},
                                           BadFile{
                                               "lines_of_registers_the_map_lacks",
                                               [] {
                                                   std::string body =
                                                       "corvane-sim-state 1\ndevice 470010001\n";
                                                   for (int i = 0; i < 100000; ++i) {
                                                       body += "GONE_" + std::to_string(i) + " 1\n";
                                                   }
                                                   return WithChecksum(body);
                                               }()}),
                         [](const auto& info) { return std::string(info.param.label); });

// A map of `count` read-write registers, the four types in turn, each over
// its type's whole range.
RegisterMap LargeMap(int count)
{
    static const struct {
        DataType type;
        double min;
        double max;
    } kTypes[] = {
        {DataType::Float32, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {DataType::UInt32, 0, 4294967295.0},
        {DataType::Int32, -2147483648.0, 2147483647.0},
        {DataType::UInt16, 0, 65535},
    };
    std::vector<Register> registers;
    // The names the registers view, kept by the map; reserved, so none moves.
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto& t = kTypes[i % 4];
        char name[32];
        std::snprintf(name, sizeof name, "REGISTER_%05d", i);
        names->emplace_back(name);
        registers.push_back(
            Register{names->back(), 2 * i, t.type, Access::ReadWrite, t.min, t.max, 0});
    }
    return RegisterMap(std::move(registers), "large", names);
}

// The value whose text is longest.
double Longest(const Register& reg, int)
{
    if (reg.type == DataType::Float32) {
        return -static_cast<double>(std::numeric_limits<float>::min());
    }
    return reg.min < 0 ? reg.min : reg.max;
}

// Readings as a device gives them: no round numbers.
double NonRound(const Register& reg, int index)
{
    if (reg.type == DataType::Float32) {
        return static_cast<double>(static_cast<float>(index * 0.37 + 0.01));
    }
    return std::fmod(index * 7919.0 + 12345.0, reg.max);
}

struct LargeCase {
    const char* label;
    int registers;
    double (*valueOf)(const Register& reg, int index);
};

std::ostream& operator<<(std::ostream& os, const LargeCase& c)
{
    return os << c.label;
}

class LargeMapFile : public FileStoreTest, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeMapFile, IsReadWholeAndKeepsEveryWrite)
{
    const LargeCase& c = GetParam();
    const RegisterMap map = LargeMap(c.registers);
    ValueArray values(map.ValueCount());
    for (const auto& reg : map.Registers()) {
        values[map.FirstValue(reg)] = c.valueOf(reg, reg.address / 2);
    }
    // As a device whose every register was written has it.
    WriteFile(folder_ / "device-470010001-map-large.state",
              FormatState(Osprey().serialNumber, map, values));

    const Register& first = map.Registers().front();
    OspreyStore(folder_, map)->Save(first, {1.0});
    values[map.FirstValue(first)] = 1.0;
    const auto later = OspreyStore(folder_, map);
    int kept = 0;
    for (const auto& reg : map.Registers()) {
        kept += later->Load(reg) == RawValues{values[map.FirstValue(reg)]} ? 1 : 0;
    }
    EXPECT_EQ(kept, c.registers);
    EXPECT_EQ(Files(), (std::vector<std::string>{"device-470010001-map-large.lock",
                                                 "device-470010001-map-large.state"}))
        << "nothing set aside";
}

INSTANTIATE_TEST_SUITE_P(Maps, LargeMapFile,
                         ::testing::Values(LargeCase{"three_thousand_non_round", 3000, NonRound},
                                           LargeCase{"ten_thousand_at_their_longest", 10000,
                                                     Longest}),
                         [](const auto& info) { return std::string(info.param.label); });

// Unreadable is not corrupt: nothing is set aside and nothing overwritten.
TEST_F(FileStoreTest, UnreadableFileFailsTheOpenAndTheWriteAndStays)
{
    fs::create_directory(StateFilePath());  // cannot be read as a file, even by root
    try {
        Open();
        ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.GetStatus(), Status::StateUnreadable);
    }
    fs::remove(StateFilePath());
    auto store = Open();
    fs::create_directory(StateFilePath());
    try {
        store.Save(Reg("SETPOINT"), {1.5});
        ADD_FAILURE() << "saved";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.GetStatus(), Status::StateUnreadable);
    }
    EXPECT_TRUE(fs::is_directory(StateFilePath()));
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"device-470010001.lock", "device-470010001.state"}));
}

TEST_F(FileStoreTest, UnusableFolderReadsAsDefaultsAndFailsWrites)
{
    WriteFile(folder_ / "plain-file", "x");
    const auto store = OspreyStore(folder_ / "plain-file" / "state", StandardRegisterMap());
    EXPECT_EQ(store->Load(Reg("TEST_UINT16")), RawValues{4660.0});
    try {
        store->Save(Reg("SETPOINT"), {2.5});
        ADD_FAILURE() << "saved";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.GetStatus(), Status::StateNotSaved);
    }
    EXPECT_EQ(store->Load(Reg("SETPOINT")), RawValues{0.0}) << "nothing was kept";
    store->Refresh();
    EXPECT_EQ(store->Load(Reg("SETPOINT")), RawValues{0.0});
}

TEST_F(FileStoreTest, LockHeldTooLongFailsTheWriteInsteadOfHanging)
{
    const OpenFolder folder(folder_, false);
    auto held = FileLock::Acquire(folder, "device-470010001.lock", std::chrono::seconds(1));
    ASSERT_TRUE(held);
    struct {
        const char* name;
        FileRegisterStore store;
        Status code;
    } cases[] = {
        {"a program's store", Open(std::chrono::milliseconds(100)), Status::StateNotSaved},
        {"a store with a code for it",
         FileRegisterStore(folder_, Osprey().serialNumber, StandardRegisterMap(),
                           InitialValueArray(Osprey(), StandardRegisterMap()),
                           std::chrono::milliseconds(100), Status::ModbusDeviceBusy),
         Status::ModbusDeviceBusy},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        try {
            c.store.Save(Reg("SETPOINT"), {2.5});
            ADD_FAILURE() << "saved";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.GetStatus(), c.code);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(c.store.Load(Reg("SETPOINT")), RawValues{0.0});
        EXPECT_FALSE(fs::exists(StateFilePath()));
    }
}

}  // namespace
