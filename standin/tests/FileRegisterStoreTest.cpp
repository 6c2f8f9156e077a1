// The file-backed store against a real folder. Each store object stands for
// one process's view of a device.
#include "FileRegisterStore.h"

#include "Library.h"
#include "StateFile.h"
#include "StoreFailure.h"
#include "corvane_sim/ErrorCodes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_sim;
namespace fs = std::filesystem;

const RegisterMap& Map()
{
    return StandardRegisterMap();
}
const SimDevice& Osprey()
{
    return SimulatedDevices().at(0);
}
const Register& Reg(const char* name)
{
    return *Map().FindByName(name);
}

std::string ContentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileStoreTest : public ::testing::Test {
protected:
    FileRegisterStore Open(std::chrono::milliseconds patience = std::chrono::seconds(10))
    {
        return FileRegisterStore(folder_, Osprey(), Map(), patience);
    }
    fs::path StateFilePath() const { return folder_ / "device-470010001.state"; }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before folder_, which is initialised from it; members are set up in the order of
    // their declaration.
    const support::TempFolder temp_{"cvm-store"};
    const fs::path folder_{temp_.Path()};
};

TEST_F(FileStoreTest, NothingWrittenMeansDefaultsAndNoFile)
{
    auto store = Open();
    EXPECT_EQ(store.Load(Reg("SETPOINT")), std::vector<double>{0.0});
    EXPECT_EQ(store.Load(Reg("TEST_UINT16")), std::vector<double>{4660.0});
    EXPECT_EQ(store.Load(Reg("SERIAL_NUMBER")), std::vector<double>{470010001.0});
    // Opening and reading leave no trace in the folder, not even a lock file.
    EXPECT_TRUE(Files().empty());
}

TEST_F(FileStoreTest, AWriteReachesTheNextOpen)
{
    auto store = Open();
    store.Save(Reg("SETPOINT"), {2.5});
    store.Save(Reg("SCRATCH7"), {-3.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), std::vector<double>{2.5});
    EXPECT_EQ(later.Load(Reg("SCRATCH7")), std::vector<double>{-3.0});
}

TEST_F(FileStoreTest, AWriteStartsFromTheFileNotFromAnOldCopy)
{
    auto first = Open();
    auto second = Open();
    second.Save(Reg("SCRATCH1"), {11.0});
    // This store was opened before SCRATCH1 was written. Had it saved its own copy, SCRATCH1 would
    // be back at its default in the file.
    first.Save(Reg("SCRATCH0"), {10.0});
    auto third = Open();
    EXPECT_EQ(third.Load(Reg("SCRATCH0")), std::vector<double>{10.0});
    EXPECT_EQ(third.Load(Reg("SCRATCH1")), std::vector<double>{11.0});
    EXPECT_EQ(first.Load(Reg("SCRATCH1")), std::vector<double>{11.0})
        << "the writer's copy is what it wrote back";
}

TEST_F(FileStoreTest, AWriteKeepsWhatTheFileHeldAtOpen)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    auto store = Open();
    store.Save(Reg("SCRATCH0"), {10.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), std::vector<double>{2.5});
    EXPECT_EQ(later.Load(Reg("SCRATCH0")), std::vector<double>{10.0});
}

TEST_F(FileStoreTest, AWriteKeepsWhatOthersWroteSinceOpen)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    auto first = Open();
    Open().Save(Reg("SCRATCH1"), {11.0});
    first.Save(Reg("SCRATCH0"), {10.0});
    // The second save of the same store must keep what the first one picked up from the file,
    // SCRATCH1 included.
    first.Save(Reg("SCRATCH2"), {12.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), std::vector<double>{2.5});
    EXPECT_EQ(later.Load(Reg("SCRATCH0")), std::vector<double>{10.0});
    EXPECT_EQ(later.Load(Reg("SCRATCH1")), std::vector<double>{11.0});
    EXPECT_EQ(later.Load(Reg("SCRATCH2")), std::vector<double>{12.0});
    EXPECT_EQ(first.Load(Reg("SCRATCH1")), std::vector<double>{11.0});
}

TEST_F(FileStoreTest, ReadsComeFromTheCopyTakenAtOpenUntilRefreshed)
{
    auto reader = Open();
    Open().Save(Reg("SETPOINT"), {1.0});
    // Another store's write does not show in an open one by itself; the reader sees it only after
    // its own Refresh.
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), std::vector<double>{0.0});
    reader.Refresh();
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), std::vector<double>{1.0});
}

// A refresh that finds the file it read unchanged reads nothing; any other
// file at the name must still be read, however alike its size and times.
class RefreshAfterChange : public FileStoreTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks how the file changes: true overwrites its bytes in place, false lets another
// store save. In both cases the size and the modification time end up as they were before.
TEST_P(RefreshAfterChange, SeesTheNewValue)
{
    const bool inPlace = GetParam();
    Open().Save(Reg("SETPOINT"), {1.5});
    // Settled, as a file read again and again by a server is: written a while
    // ago, and not touched since (the change of its time is a change too).
    const auto settled = fs::last_write_time(StateFilePath()) - std::chrono::hours(1);
    fs::last_write_time(StateFilePath(), settled);
    // Setting the time is a change of the file as well, so this waits until that change also lies
    // a little in the past when the reader opens.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto reader = Open();
    // Finds the file unchanged, so the reader now holds all it remembers about a file it has no
    // need to read again.
    reader.Refresh();
    ASSERT_EQ(reader.Load(Reg("SETPOINT")), std::vector<double>{1.5});

    if (inPlace) {
        // As an editor saving over it would: same size, same name, same file.
        std::string body = ContentOf(StateFilePath());
        // Cuts off the old checksum line, since WithChecksum adds one that fits the edited text.
        body.erase(body.rfind("checksum "));
        // Replaces 12 characters by 12, which keeps the file's size the same.
        body.replace(body.find("SETPOINT 1.5"), 12, "SETPOINT 2.5");
        // Opening with in and out together does not empty the file, so its bytes are overwritten
        // where they are.
        std::ofstream(StateFilePath(), std::ios::binary | std::ios::in | std::ios::out)
            << WithChecksum(body);
    } else {
        // A save goes through a temporary file that is renamed, so a different file now has the
        // name. The value 2.5 is as long as 1.5, so the size gives nothing away.
        Open().Save(Reg("SETPOINT"), {2.5});
    }
    // Puts the old modification time back. A refresh that compared only name, size and this time
    // would wrongly keep 1.5.
    fs::last_write_time(StateFilePath(), settled);
    reader.Refresh();
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), std::vector<double>{2.5});
    // Once more, to show that the new value stays after a refresh that finds nothing new.
    reader.Refresh();
    EXPECT_EQ(reader.Load(Reg("SETPOINT")), std::vector<double>{2.5});
}

INSTANTIATE_TEST_SUITE_P(Files, RefreshAfterChange, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InPlace" : "Replaced"; });

TEST_F(FileStoreTest, ResetPutsDefaultsInTheFile)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    Open().Save(Reg("TEST_UINT16"), {1.0});
    auto store = Open();
    store.Save(Reg("SIM_RESET"), {1});
    // The reset must reach the store's own copy too, and not just the file.
    EXPECT_EQ(store.Load(Reg("SETPOINT")), std::vector<double>{0.0});
    auto later = Open();
    EXPECT_EQ(later.Load(Reg("SETPOINT")), std::vector<double>{0.0});
    EXPECT_EQ(later.Load(Reg("TEST_UINT16")), std::vector<double>{4660.0});
}

TEST_F(FileStoreTest, WritesThatKeepNothingTouchNoFile)
{
    auto store = Open();
    store.Save(Reg("SYSTEM_REBOOT"), {5});
    // Writing 0 to SIM_RESET does not reset anything, so like the reboot it leaves the folder
    // empty, without even a lock file.
    store.Save(Reg("SIM_RESET"), {0});
    EXPECT_TRUE(Files().empty());
}

TEST_F(FileStoreTest, LeftoverTemporaryFileIsIgnored)
{
    Open().Save(Reg("SETPOINT"), {2.5});
    // What a writer killed before its rename leaves behind.
    std::ofstream(folder_ / "device-470010001.state.tmp") << "corvane-sim-sta";
    EXPECT_EQ(Open().Load(Reg("SETPOINT")), std::vector<double>{2.5});
    Open().Save(Reg("SETPOINT"), {3.5});
    EXPECT_EQ(Open().Load(Reg("SETPOINT")), std::vector<double>{3.5});
}

// Two library instances stand for two processes using the same device.
TEST_F(FileStoreTest, EachOpenSeesWhatOtherProcessesWroteBefore)
{
    const StoreFactory inFolder = [&](const SimDevice& device, const RegisterMap& m) {
        return std::make_unique<FileRegisterStore>(folder_, device, m);
    };
    Library reader(SimulatedDevices(), Map(), inFolder);
    Library writer(SimulatedDevices(), Map(), inFolder);
    int early = 0, handle = 0, late = 0;
    ASSERT_EQ(reader.Open("CVM_dtOSPREY", "CVM_ctANY", "CVM_idANY", early), CVM_NOERROR);
    ASSERT_EQ(writer.Open("CVM_dtOSPREY", "CVM_ctANY", "CVM_idANY", handle), CVM_NOERROR);
    ASSERT_EQ(writer.WriteName(handle, "SCRATCH5", 55), CVM_NOERROR);

    ASSERT_EQ(reader.Open("CVM_dtOSPREY", "CVM_ctANY", "CVM_idANY", late), CVM_NOERROR);
    double value = 0;
    ASSERT_EQ(reader.ReadName(late, "SCRATCH5", value), CVM_NOERROR);
    EXPECT_EQ(value, 55);
}

// A file's content with a label that becomes part of the test's name, so it may hold only letters,
// digits and underscores.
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
    std::ofstream(StateFilePath(), std::ios::binary) << content;

    auto store = Open();
    EXPECT_EQ(store.Load(Reg("SETPOINT")), std::vector<double>{0.0});
    const auto names = Files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "device-470010001.lock");
    EXPECT_EQ(names[1].rfind("device-470010001.state.corrupt-", 0), 0u) << names[1];
    EXPECT_EQ(ContentOf(folder_ / names[1]), content) << "kept as it was";

    store.Save(Reg("SCRATCH2"), {4.0});
    EXPECT_EQ(Open().Load(Reg("SCRATCH2")), std::vector<double>{4.0});
    EXPECT_EQ(Open().Load(Reg("SETPOINT")), std::vector<double>{0.0});
}

// A valid file for the rows below to damage. Its SETPOINT differs from the default of 0, so a
// value read from a damaged copy would be noticed.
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
                WithChecksum("corvane-sim-state 1\ndevice 470010001\nSETPOINT 1e99999\n")},
        BadFile{"oversized", std::string(200000, '7')}),
    [](const auto& info) { return std::string(info.param.label); });

// Unreadable is not corrupt: nothing is set aside and nothing overwritten.
TEST_F(FileStoreTest, UnreadableFileFailsTheOpenAndTheWriteAndStays)
{
    fs::create_directory(StateFilePath());  // cannot be read as a file, even by root
    try {
        Open();
        ADD_FAILURE() << "opened";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.Code(), CVM_STATE_UNREADABLE);
    }
    fs::remove(StateFilePath());
    auto store = Open();
    fs::create_directory(StateFilePath());
    try {
        store.Save(Reg("SETPOINT"), {1.5});
        ADD_FAILURE() << "saved";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.Code(), CVM_STATE_UNREADABLE);
    }
    EXPECT_TRUE(fs::is_directory(StateFilePath()));
    EXPECT_EQ(Files(),
              (std::vector<std::string>{"device-470010001.lock", "device-470010001.state"}));
}

TEST_F(FileStoreTest, UnusableFolderReadsAsDefaultsAndFailsWrites)
{
    std::ofstream(folder_ / "plain-file") << "x";
    FileRegisterStore store(folder_ / "plain-file" / "state", Osprey(), Map());
    EXPECT_EQ(store.Load(Reg("TEST_UINT16")), std::vector<double>{4660.0});
    try {
        store.Save(Reg("SETPOINT"), {2.5});
        ADD_FAILURE() << "saved";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.Code(), CVM_STATE_NOT_SAVED);
    }
    EXPECT_EQ(store.Load(Reg("SETPOINT")), std::vector<double>{0.0}) << "nothing was kept";
    store.Refresh();
    EXPECT_EQ(store.Load(Reg("SETPOINT")), std::vector<double>{0.0});
}

TEST_F(FileStoreTest, LockHeldTooLongFailsTheWriteInsteadOfHanging)
{
    const OpenFolder folder(folder_, false);
    auto held = FileLock::Acquire(folder, "device-470010001.lock", std::chrono::seconds(1));
    ASSERT_TRUE(held);
    struct {
        const char* name;
        FileRegisterStore store;
        int code;
    } cases[] = {
        {"a program's store", Open(std::chrono::milliseconds(100)), CVM_STATE_NOT_SAVED},
        {"a store with a code for it",
         FileRegisterStore(folder_, Osprey(), Map(), std::chrono::milliseconds(100),
                           CVM_MODBUS_DEVICE_BUSY),
         CVM_MODBUS_DEVICE_BUSY},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        try {
            c.store.Save(Reg("SETPOINT"), {2.5});
            ADD_FAILURE() << "saved";
        } catch (const StoreFailure& failure) {
            EXPECT_EQ(failure.Code(), c.code);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(c.store.Load(Reg("SETPOINT")), std::vector<double>{0.0});
        EXPECT_FALSE(fs::exists(StateFilePath()));
    }
}

}  // namespace
