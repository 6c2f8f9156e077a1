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
#include <vector>

namespace {

using namespace corvane_sim;
namespace fs = std::filesystem;

const RegisterMap& map() { return standardRegisterMap(); }
const SimDevice& osprey() { return simulatedDevices().at(0); }
const Register& reg(const char* name) { return *map().findByName(name); }

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileStoreTest : public ::testing::Test {
protected:

    FileRegisterStore open(std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        return FileRegisterStore(folder_, osprey(), map(), patience);
    }
    fs::path stateFile() const { return folder_ / "device-470010001.state"; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    const support::TempFolder temp_{"cvm-store"};
    const fs::path folder_{temp_.path()};
};

TEST_F(FileStoreTest, NothingWrittenMeansDefaultsAndNoFile) {
    auto store = open();
    EXPECT_EQ(store.load(reg("SETPOINT")), std::vector<double>{0.0});
    EXPECT_EQ(store.load(reg("TEST_UINT16")), std::vector<double>{4660.0});
    EXPECT_EQ(store.load(reg("SERIAL_NUMBER")), std::vector<double>{470010001.0});
    EXPECT_TRUE(files().empty());
}

TEST_F(FileStoreTest, AWriteReachesTheNextOpen) {
    auto store = open();
    store.save(reg("SETPOINT"), {2.5});
    store.save(reg("SCRATCH7"), {-3.0});
    auto later = open();
    EXPECT_EQ(later.load(reg("SETPOINT")), std::vector<double>{2.5});
    EXPECT_EQ(later.load(reg("SCRATCH7")), std::vector<double>{-3.0});
}

TEST_F(FileStoreTest, AWriteStartsFromTheFileNotFromAnOldCopy) {
    auto first = open();
    auto second = open();
    second.save(reg("SCRATCH1"), {11.0});
    first.save(reg("SCRATCH0"), {10.0});
    auto third = open();
    EXPECT_EQ(third.load(reg("SCRATCH0")), std::vector<double>{10.0});
    EXPECT_EQ(third.load(reg("SCRATCH1")), std::vector<double>{11.0});
    EXPECT_EQ(first.load(reg("SCRATCH1")), std::vector<double>{11.0})
        << "the writer's copy is what it wrote back";
}

TEST_F(FileStoreTest, AWriteKeepsWhatTheFileHeldAtOpen) {
    open().save(reg("SETPOINT"), {2.5});
    auto store = open();
    store.save(reg("SCRATCH0"), {10.0});
    auto later = open();
    EXPECT_EQ(later.load(reg("SETPOINT")), std::vector<double>{2.5});
    EXPECT_EQ(later.load(reg("SCRATCH0")), std::vector<double>{10.0});
}

TEST_F(FileStoreTest, AWriteKeepsWhatOthersWroteSinceOpen) {
    open().save(reg("SETPOINT"), {2.5});
    auto first = open();
    open().save(reg("SCRATCH1"), {11.0});
    first.save(reg("SCRATCH0"), {10.0});
    first.save(reg("SCRATCH2"), {12.0});
    auto later = open();
    EXPECT_EQ(later.load(reg("SETPOINT")), std::vector<double>{2.5});
    EXPECT_EQ(later.load(reg("SCRATCH0")), std::vector<double>{10.0});
    EXPECT_EQ(later.load(reg("SCRATCH1")), std::vector<double>{11.0});
    EXPECT_EQ(later.load(reg("SCRATCH2")), std::vector<double>{12.0});
    EXPECT_EQ(first.load(reg("SCRATCH1")), std::vector<double>{11.0});
}

TEST_F(FileStoreTest, ReadsComeFromTheCopyTakenAtOpenUntilRefreshed) {
    auto reader = open();
    open().save(reg("SETPOINT"), {1.0});
    EXPECT_EQ(reader.load(reg("SETPOINT")), std::vector<double>{0.0});
    reader.refresh();
    EXPECT_EQ(reader.load(reg("SETPOINT")), std::vector<double>{1.0});
}

TEST_F(FileStoreTest, ResetPutsDefaultsInTheFile) {
    open().save(reg("SETPOINT"), {2.5});
    open().save(reg("TEST_UINT16"), {1.0});
    auto store = open();
    store.save(reg("SIM_RESET"), {1});
    EXPECT_EQ(store.load(reg("SETPOINT")), std::vector<double>{0.0});
    auto later = open();
    EXPECT_EQ(later.load(reg("SETPOINT")), std::vector<double>{0.0});
    EXPECT_EQ(later.load(reg("TEST_UINT16")), std::vector<double>{4660.0});
}

TEST_F(FileStoreTest, WritesThatKeepNothingTouchNoFile) {
    auto store = open();
    store.save(reg("SYSTEM_REBOOT"), {5});
    store.save(reg("SIM_RESET"), {0});
    EXPECT_TRUE(files().empty());
}

TEST_F(FileStoreTest, LeftoverTemporaryFileIsIgnored) {
    open().save(reg("SETPOINT"), {2.5});
    // What a writer killed before its rename leaves behind.
    std::ofstream(folder_ / "device-470010001.state.tmp") << "corvane-sim-sta";
    EXPECT_EQ(open().load(reg("SETPOINT")), std::vector<double>{2.5});
    open().save(reg("SETPOINT"), {3.5});
    EXPECT_EQ(open().load(reg("SETPOINT")), std::vector<double>{3.5});
}

// Two library instances stand for two processes using the same device.
TEST_F(FileStoreTest, EachOpenSeesWhatOtherProcessesWroteBefore) {
    const StoreFactory inFolder = [&](const SimDevice& device, const RegisterMap& m) {
        return std::make_unique<FileRegisterStore>(folder_, device, m);
    };
    Library reader(simulatedDevices(), map(), inFolder);
    Library writer(simulatedDevices(), map(), inFolder);
    int early = 0, handle = 0, late = 0;
    ASSERT_EQ(reader.open("CVM_dtOSPREY", "CVM_ctANY", "CVM_idANY", early), CVM_NOERROR);
    ASSERT_EQ(writer.open("CVM_dtOSPREY", "CVM_ctANY", "CVM_idANY", handle), CVM_NOERROR);
    ASSERT_EQ(writer.writeName(handle, "SCRATCH5", 55), CVM_NOERROR);

    ASSERT_EQ(reader.open("CVM_dtOSPREY", "CVM_ctANY", "CVM_idANY", late), CVM_NOERROR);
    double value = 0;
    ASSERT_EQ(reader.readName(late, "SCRATCH5", value), CVM_NOERROR);
    EXPECT_EQ(value, 55);
}

struct BadFile {
    const char* label;
    std::string content;
};

std::ostream& operator<<(std::ostream& os, const BadFile& c) { return os << c.label; }

class BadStateFile : public FileStoreTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadStateFile, IsKeptAsideAndDefaultsApply) {
    const std::string& content = GetParam().content;
    std::ofstream(stateFile(), std::ios::binary) << content;

    auto store = open();
    EXPECT_EQ(store.load(reg("SETPOINT")), std::vector<double>{0.0});
    const auto names = files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "device-470010001.lock");
    EXPECT_EQ(names[1].rfind("device-470010001.state.corrupt-", 0), 0u) << names[1];
    EXPECT_EQ(contentOf(folder_ / names[1]), content) << "kept as it was";

    store.save(reg("SCRATCH2"), {4.0});
    EXPECT_EQ(open().load(reg("SCRATCH2")), std::vector<double>{4.0});
    EXPECT_EQ(open().load(reg("SETPOINT")), std::vector<double>{0.0});
}

const std::string kGood = withChecksum("corvane-sim-state 1\ndevice 470010001\nSETPOINT 2.5\n");

INSTANTIATE_TEST_SUITE_P(
    Contents, BadStateFile,
    ::testing::Values(
        BadFile{"empty", ""},
        BadFile{"garbage", std::string("\0\x01\x02 nothing of ours\n", 21)},
        BadFile{"cut_mid_line", kGood.substr(0, kGood.size() - 5)},
        BadFile{"other_format", "[device]\nSETPOINT = 2.5\n"},
        BadFile{"other_version",
                withChecksum("corvane-sim-state 7\ndevice 470010001\nSETPOINT 2.5\n")},
        BadFile{"bad_checksum", [] {
                    std::string t = kGood;
                    char& last = t[t.size() - 2];
                    last = last == '0' ? '1' : '0';
                    return t;
                }()},
        BadFile{"huge_number",
                withChecksum("corvane-sim-state 1\ndevice 470010001\nSETPOINT 1e99999\n")},
        BadFile{"oversized", std::string(200000, '7')}),
    [](const auto& info) { return std::string(info.param.label); });

// Unreadable is not corrupt: nothing is set aside and nothing overwritten.
TEST_F(FileStoreTest, UnreadableFileFailsTheOpenAndTheWriteAndStays) {
    fs::create_directory(stateFile());  // cannot be read as a file, even by root
    try {
        open();
        ADD_FAILURE() << "opened";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.code(), CVM_STATE_UNREADABLE);
    }
    fs::remove(stateFile());
    auto store = open();
    fs::create_directory(stateFile());
    try {
        store.save(reg("SETPOINT"), {1.5});
        ADD_FAILURE() << "saved";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.code(), CVM_STATE_UNREADABLE);
    }
    EXPECT_TRUE(fs::is_directory(stateFile()));
    EXPECT_EQ(files(), (std::vector<std::string>{"device-470010001.lock",
                                                 "device-470010001.state"}));
}

TEST_F(FileStoreTest, UnusableFolderReadsAsDefaultsAndFailsWrites) {
    std::ofstream(folder_ / "plain-file") << "x";
    FileRegisterStore store(folder_ / "plain-file" / "state", osprey(), map());
    EXPECT_EQ(store.load(reg("TEST_UINT16")), std::vector<double>{4660.0});
    try {
        store.save(reg("SETPOINT"), {2.5});
        ADD_FAILURE() << "saved";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.code(), CVM_STATE_NOT_SAVED);
    }
    EXPECT_EQ(store.load(reg("SETPOINT")), std::vector<double>{0.0}) << "nothing was kept";
    store.refresh();
    EXPECT_EQ(store.load(reg("SETPOINT")), std::vector<double>{0.0});
}

TEST_F(FileStoreTest, LockHeldTooLongFailsTheWriteInsteadOfHanging) {
    const OpenFolder folder(folder_, false);
    auto held = FileLock::acquire(folder, "device-470010001.lock", std::chrono::seconds(1));
    ASSERT_TRUE(held);
    auto store = open(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    try {
        store.save(reg("SETPOINT"), {2.5});
        ADD_FAILURE() << "saved";
    } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.code(), CVM_STATE_NOT_SAVED);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(store.load(reg("SETPOINT")), std::vector<double>{0.0});
    EXPECT_FALSE(fs::exists(stateFile()));
}

}  // namespace
