// The simulated devices keep their registers between runs, as hardware does:
// what one process writes, the next one reads, also with many at once.
#include "RunProgram.h"
#include "support/Files.h"
#include "support/LargeMap.h"
#include "support/Process.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using e2e::CommandLine;
using e2e::ExpectedStatus;
using e2e::kReadName;
using e2e::kWriteName;
using e2e::ProgramRun;
using e2e::RunProgram;
using e2e::StateFolder;
using e2e::UnderWine;
using support::ContentOf;
using support::NamesIn;
using support::WriteFile;

namespace fs = std::filesystem;

namespace {

const std::string kStateFile = "device-470010001.state";

// What read-name -q prints for the register.
std::string ReadQuiet(const std::string& name, const std::vector<std::string>& device = {})
{
    std::vector<std::string> args = device;
    args.insert(args.end(), {"-q", name});
    const auto run = RunProgram(kReadName, args);
    EXPECT_EQ(run.status, 0) << run.both;
    return run.out;
}

int WriteQuiet(const std::string& name, const std::string& value,
               const std::vector<std::string>& device = {})
{
    std::vector<std::string> args = device;
    args.insert(args.end(), {"-q", name, "--", value});
    return RunProgram(kWriteName, args).status;
}

struct Written {
    const char* name;
    const char* value;
    const char* readBack;
    const char* defaultValue = "0";
};

std::ostream& operator<<(std::ostream& os, const Written& w)
{
    return os << w.name;
}

class EveryReadWriteRegister : public testing::TestWithParam<Written> {};

TEST_P(EveryReadWriteRegister, KeepsItsValueForTheNextProcess)
{
    const auto& w = GetParam();
    ASSERT_EQ(ReadQuiet(w.name), std::string(w.defaultValue) + "\n") << "starts from its default";
    ASSERT_EQ(WriteQuiet(w.name, w.value), 0);
    EXPECT_EQ(ReadQuiet(w.name), std::string(w.readBack) + "\n");
}

std::vector<Written> ReadWriteRegisters()
{
    static const std::vector<std::string> scratchNames = [] {
        std::vector<std::string> names;
        for (int i = 0; i < 16; ++i) {
            names.push_back("SCRATCH" + std::to_string(i));
        }
        return names;
    }();
    std::vector<Written> cases{
        {"SETPOINT", "2.5", "2.5"},         {"DAC0", "1.25", "1.25"},
        {"DAC1", "4.75", "4.75"},           {"TEST_UINT16", "513", "513", "4660"},
        {"TEST_INT32", "-70000", "-70000"},
    };
    for (const auto& name : scratchNames) {
        cases.push_back({name.c_str(), "-3.5e+07", "-3.5e+07"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Registers, EveryReadWriteRegister, testing::ValuesIn(ReadWriteRegisters()),
                         [](const testing::TestParamInfo<Written>& info) {
                             return std::string(info.param.name);
                         });

TEST(DeviceState, EachDeviceKeepsItsOwn)
{
    const std::vector<std::string> wren{"-i", "470040004"};
    const std::vector<std::string> harrier{"-i", "192.0.2.21"};
    ASSERT_EQ(WriteQuiet("SETPOINT", "1.5"), 0);
    ASSERT_EQ(WriteQuiet("SETPOINT", "-7", wren), 0);
    EXPECT_EQ(ReadQuiet("SETPOINT"), "1.5\n");
    EXPECT_EQ(ReadQuiet("SETPOINT", wren), "-7\n");
    EXPECT_EQ(ReadQuiet("SETPOINT", harrier), "0\n");
    EXPECT_EQ(NamesIn(StateFolder()),
              (std::vector<std::string>{"device-470010001.lock", "device-470010001.state",
                                        "device-470040004.lock", "device-470040004.state"}));
}

TEST(DeviceState, LoopbackInputReadsTheOutputAnotherProcessSet)
{
    ASSERT_EQ(WriteQuiet("DAC0", "3.25"), 0);
    ASSERT_EQ(WriteQuiet("DAC1", "0.5"), 0);
    EXPECT_EQ(ReadQuiet("AIN0"), "3.25\n");
    EXPECT_EQ(ReadQuiet("AIN1"), "0.5\n");
}

TEST(DeviceState, WriteBeyondRangeIsClippedWithAWarning)
{
    const auto run = RunProgram(kWriteName, {"-q", "DAC0", "7"});
    EXPECT_EQ(run.status, 201);
    EXPECT_EQ(run.err, "warning - CVM_eWriteName(1, DAC0, 7) returned: CVM_VALUE_CLIPPED (201)\n");
    EXPECT_EQ(ReadQuiet("DAC0"), "5\n");
    EXPECT_EQ(ReadQuiet("AIN0"), "5\n");
}

TEST(DeviceState, NetworkDeviceReportsItsAddress)
{
    EXPECT_EQ(ReadQuiet("ETHERNET_IP", {"-i", "192.0.2.21"}), "3.22123e+09\n");
    EXPECT_EQ(ReadQuiet("ETHERNET_IP"), "0\n") << "USB device";
}

TEST(DeviceState, ResetRegisterRestoresDefaultsOfThatDeviceOnly)
{
    const std::vector<std::string> wren{"-i", "470040004"};
    ASSERT_EQ(WriteQuiet("SETPOINT", "2.5"), 0);
    ASSERT_EQ(WriteQuiet("SCRATCH3", "9"), 0);
    ASSERT_EQ(WriteQuiet("TEST_UINT16", "1"), 0);
    ASSERT_EQ(WriteQuiet("SETPOINT", "4", wren), 0);

    ASSERT_EQ(WriteQuiet("SIM_RESET", "1"), 0);
    EXPECT_EQ(ReadQuiet("SETPOINT"), "0\n");
    EXPECT_EQ(ReadQuiet("SCRATCH3"), "0\n");
    EXPECT_EQ(ReadQuiet("TEST_UINT16"), "4660\n");
    EXPECT_EQ(ReadQuiet("SETPOINT", wren), "4\n");
}

TEST(DeviceState, ResetWithZeroChangesNothing)
{
    ASSERT_EQ(WriteQuiet("SETPOINT", "2.5"), 0);
    ASSERT_EQ(WriteQuiet("SIM_RESET", "0"), 0);
    EXPECT_EQ(ReadQuiet("SETPOINT"), "2.5\n");
}

TEST(DeviceState, DeletingTheFileRestoresDefaults)
{
    ASSERT_EQ(WriteQuiet("SETPOINT", "2.5"), 0);
    ASSERT_TRUE(fs::remove(fs::path(StateFolder()) / kStateFile));
    EXPECT_EQ(ReadQuiet("SETPOINT"), "0\n");
}

TEST(DeviceState, BadFileIsSetAsideAndDefaultsApply)
{
    const fs::path file = fs::path(StateFolder()) / kStateFile;
    WriteFile(file, "corvane-sim-state 1\ndevice 470010001\nSETPOINT 2.5\n");  // cut short
    EXPECT_EQ(ReadQuiet("SETPOINT"), "0\n");

    const auto files = NamesIn(StateFolder());
    ASSERT_EQ(files.size(), 2u) << "the lock file and the kept copy";
    EXPECT_EQ(files[0], "device-470010001.lock");
    EXPECT_EQ(files[1].rfind(kStateFile + ".corrupt-", 0), 0u) << files[1];
    EXPECT_EQ(ContentOf(fs::path(StateFolder()) / files[1]),
              "corvane-sim-state 1\ndevice 470010001\nSETPOINT 2.5\n");

    ASSERT_EQ(WriteQuiet("SETPOINT", "1"), 0);
    EXPECT_EQ(ReadQuiet("SETPOINT"), "1\n");
}

TEST(DeviceState, NewFolderAndFileAreOwnerOnly)
{
    const fs::path folder = fs::path(StateFolder()) / "made" / "here";
    const mode_t saved = umask(0);  // so the modes cannot come from the umask
    const auto run = RunProgram(kWriteName, {"-q", "SETPOINT", "1"}, "",
                                {{"CVM_SIM_STATE_DIR", folder.string()}});
    umask(saved);
    ASSERT_EQ(run.status, 0) << run.both;
    if (UnderWine()) {
        // Windows keeps access in the folder's inherited ACL, not in modes.
        EXPECT_TRUE(fs::is_regular_file(folder / kStateFile));
        return;
    }

    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(folder.parent_path()), 0700u);
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(folder / kStateFile), 0600u);
    EXPECT_EQ(mode(folder / "device-470010001.lock"), 0600u);
}

// No usable folder: reads give the defaults, and a write, which nothing
// could keep, fails.
TEST(DeviceState, WithoutAUsableFolderWritesFailAndReadsGiveDefaults)
{
    const fs::path blocker = fs::path(StateFolder()) / "a-file";
    WriteFile(blocker, "not a folder\n");
    std::vector<std::map<std::string, std::string>> environments{
        {{"CVM_SIM_STATE_DIR", (blocker / "state").string()}},
    };
    // Wine always hands a program %LOCALAPPDATA%, so there is no such case.
    if (!UnderWine()) {
        environments.push_back({{"CVM_SIM_STATE_DIR", ""}, {"XDG_STATE_HOME", ""}, {"HOME", ""}});
    }
    for (const auto& environment : environments) {
        const auto write = RunProgram(kWriteName, {"-q", "SETPOINT", "2.5"}, "", environment);
        EXPECT_EQ(write.status, ExpectedStatus(1029)) << write.both;
        EXPECT_EQ(write.both,
                  "error - CVM_eWriteName(1, SETPOINT, 2.5) returned: "
                  "CVM_STATE_NOT_SAVED (1029)\n");
        const auto read = RunProgram(kReadName, {"-q", "SETPOINT"}, "", environment);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, "0\n");
    }
}

// A small file system of its own, mounted while the object lives.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at) : at_(at)
    {
        fs::create_directory(at_);
        mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=16k,mode=0700") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_) {
            umount2(at_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(DeviceState, AWriteTheDiskHasNoRoomForFailsAndTheNextOneIsKept)
{
    const fs::path mountPoint = fs::path(StateFolder()) / "small";
    const SmallFileSystem small(mountPoint);
    if (!small.Mounted()) {
        GTEST_SKIP() << "cannot mount a file system here";
    }
    // A folder in it, not the mount point: Windows programs under wine see
    // a mount point as a reparse point, which is refused as a state folder.
    const fs::path folder = mountPoint / "state";
    const std::map<std::string, std::string> environment{{"CVM_SIM_STATE_DIR", folder.string()}};
    auto write = [&](const char* value) {
        return RunProgram(kWriteName, {"-q", "SETPOINT", value}, "", environment);
    };
    auto read = [&] { return RunProgram(kReadName, {"-q", "SETPOINT"}, "", environment).both; };
    const auto first = write("1");
    ASSERT_EQ(first.status, 0) << first.both;
    {
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               filler.flush()) {
        }
    }

    const auto failed = write("2.5");
    EXPECT_EQ(failed.both,
              "error - CVM_eWriteName(1, SETPOINT, 2.5) returned: CVM_STATE_NOT_SAVED (1029)\n");
    EXPECT_EQ(failed.status, ExpectedStatus(1029));
    EXPECT_EQ(read(), "1\n");

    fs::remove(mountPoint / "filler");
    const auto kept = write("3.5");
    EXPECT_EQ(kept.status, 0) << kept.both;
    EXPECT_EQ(read(), "3.5\n");
    EXPECT_EQ(NamesIn(folder),
              (std::vector<std::string>{"device-470010001.lock", "device-470010001.state"}));
}

// A state folder that another user could have planted files in, or a file
// in it that is not ours to read or follow: the run fails with a code that
// says so, and nothing outside the folder is touched.
struct Refusal {
    const char* label;
    void (*plant)(const fs::path& folder, const fs::path& elsewhere);
    bool write;  // else a read
    std::string line;
    int code;
    // Windows has no modes, and wine shows only links to folders as links.
    bool underWine;
};

std::ostream& operator<<(std::ostream& os, const Refusal& r)
{
    return os << r.label;
}

const std::string kOpenFails =
    "error - CVM_OpenS(CVM_dtANY, CVM_ctANY, CVM_idANY, &handle) returned: ";
const std::string kWriteFails = "error - CVM_eWriteName(1, SETPOINT, 2.5) returned: ";

class RefusedState : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedState, FailsWithItsCodeAndTouchesNothingElsewhere)
{
    const Refusal& r = GetParam();
    if (UnderWine() && !r.underWine) {
        GTEST_SKIP() << "POSIX modes and links";
    }
    const fs::path folder = fs::path(StateFolder()) / "state";
    const fs::path elsewhere = fs::path(StateFolder()) / "elsewhere";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(elsewhere);
    WriteFile(elsewhere / "victim", "the user's own data\n");
    r.plant(folder, elsewhere);

    const std::map<std::string, std::string> environment{{"CVM_SIM_STATE_DIR", folder.string()}};
    const auto run = r.write ? RunProgram(kWriteName, {"-q", "SETPOINT", "2.5"}, "", environment)
                             : RunProgram(kReadName, {"-q", "SETPOINT"}, "", environment);
    // For a folder or file that cannot be used, the library's hint on what
    // is wrong with it comes first, then the tool's line.
    const std::string hint = r.code == 1031   ? "hint: the state folder "
                             : r.code == 1030 ? "hint: the device's state file in "
                                              : "";
    const auto afterHint = hint.empty() ? 0 : run.both.find('\n') + 1;
    EXPECT_EQ(run.both.substr(0, hint.size()), hint);
    EXPECT_EQ(run.both.substr(afterHint), r.line);
    EXPECT_EQ(run.status, ExpectedStatus(r.code));
    EXPECT_EQ(NamesIn(elsewhere), std::vector<std::string>{"victim"});
    EXPECT_EQ(ContentOf(elsewhere / "victim"), "the user's own data\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedState,
    testing::Values(Refusal{"StateFileIsAFolder",
                            [](const fs::path& folder, const fs::path&) {
                                fs::create_directory(folder / kStateFile);
                            },
                            false, kOpenFails + "CVM_STATE_UNREADABLE (1030)\n", 1030, true},
                    Refusal{"StateFileIsALink",
                            [](const fs::path& folder, const fs::path& elsewhere) {
                                fs::create_symlink(elsewhere / "victim", folder / kStateFile);
                            },
                            false, kOpenFails + "CVM_STATE_UNREADABLE (1030)\n", 1030, false},
                    Refusal{"LockIsALinkToANewFile",
                            [](const fs::path& folder, const fs::path& elsewhere) {
                                fs::create_symlink(elsewhere / "made-through-the-lock",
                                                   folder / "device-470010001.lock");
                            },
                            true, kWriteFails + "CVM_STATE_NOT_SAVED (1029)\n", 1029, false},
                    Refusal{"FolderWritableByEveryone",
                            [](const fs::path& folder, const fs::path&) {
                                fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
                            },
                            false, kOpenFails + "CVM_STATE_FOLDER_UNSAFE (1031)\n", 1031, false},
                    Refusal{"FolderIsALink",
                            [](const fs::path& folder, const fs::path& elsewhere) {
                                fs::remove(folder);
                                fs::create_directory_symlink(elsewhere, folder);
                            },
                            true, kOpenFails + "CVM_STATE_FOLDER_UNSAFE (1031)\n", 1031, true}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// A map of many read-write registers (CVM_REGISTER_MAP) gives a state file
// of about 90 KB.
class LargeMap : public testing::Test {
protected:
    void SetUp() override { WriteFile(map_, support::LargeMapText(5000)); }

    ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments)
    {
        return RunProgram(program, arguments, "", {{"CVM_REGISTER_MAP", map_}});
    }

    const support::TempFolder maps_{"cvm-large-map"};
    const std::string map_ = maps_.Path() + "/large.csv";
};

TEST_F(LargeMap, KeepsEveryWrite)
{
    const auto write = Run(kWriteName, {"-q", "REGISTER_00001", "7"});
    ASSERT_EQ(write.both, "");
    ASSERT_EQ(write.status, 0);
    EXPECT_EQ(Run(kReadName, {"-q", "REGISTER_00001"}).both, "7\n");
    EXPECT_EQ(Run(kReadName, {"-q", "REGISTER_04999"}).both, "999\n") << "a default";
}

// Larger than any state file of the map can be: refused, and left alone.
TEST_F(LargeMap, AStateFileTooLargeForItFailsTheRunAndIsKept)
{
    ASSERT_EQ(Run(kWriteName, {"-q", "REGISTER_00001", "7"}).status, 0);
    const auto files = NamesIn(StateFolder());
    const auto state = std::find_if(files.begin(), files.end(), [](const std::string& name) {
        return name.size() > 6 && name.compare(name.size() - 6, 6, ".state") == 0;
    });
    ASSERT_NE(state, files.end());
    const fs::path file = fs::path(StateFolder()) / *state;
    std::ofstream(file, std::ios::app) << std::string(1024 * 1024, '7');
    const auto size = fs::file_size(file);

    const auto read = Run(kReadName, {"-q", "REGISTER_00001"});
    EXPECT_EQ(read.both, kOpenFails + "CVM_STATE_TOO_LARGE (1035)\n");
    EXPECT_EQ(read.status, ExpectedStatus(1035));
    const auto write = Run(kWriteName, {"-q", "REGISTER_00002", "5"});
    EXPECT_EQ(write.both, kOpenFails + "CVM_STATE_TOO_LARGE (1035)\n");
    EXPECT_EQ(NamesIn(StateFolder()), files) << "nothing set aside";
    EXPECT_EQ(fs::file_size(file), size);
}

// The words that run a program as a user who may not pass a folder of mode
// 0: nothing for a user, and for root (whom no mode stops) the loss of the
// capabilities that let it. Nothing either when they cannot be dropped.
std::optional<std::vector<std::string>> AsAUserModesStop()
{
    if (::geteuid() != 0) {
        return std::vector<std::string>{};
    }
    const std::vector<std::string> words{"setpriv",
                                         "--bounding-set=-dac_override,-dac_read_search"};
    std::vector<std::string> probe = words;
    probe.push_back("true");
    if (support::RunProcess(probe).status != 0) {
        return std::nullopt;
    }
    return words;
}

struct Unopenable {
    const char* label;
    const char* blocked;  // the folder given mode 0, under the test's state folder
    bool write;           // else a read
};

std::ostream& operator<<(std::ostream& os, const Unopenable& u)
{
    return os << u.label;
}

class UnopenableFolder : public testing::TestWithParam<Unopenable> {};

// A folder that may hold values does not read as one that holds none: the
// run fails saying so, and the value is there again once it can be read.
TEST_P(UnopenableFolder, FailsTheRunAndLosesNothing)
{
    const Unopenable& u = GetParam();
    if (UnderWine()) {
        GTEST_SKIP() << "POSIX modes";
    }
    const auto prefix = AsAUserModesStop();
    if (!prefix) {
        GTEST_SKIP() << "root's capabilities cannot be dropped here";
    }
    const fs::path folder = fs::path(StateFolder()) / "above" / "state";
    const std::map<std::string, std::string> environment{{"CVM_SIM_STATE_DIR", folder.string()}};
    ASSERT_EQ(RunProgram(kWriteName, {"-q", "SETPOINT", "7.5"}, "", environment).status, 0);
    const fs::path blocked = fs::path(StateFolder()) / u.blocked;
    fs::permissions(blocked, fs::perms::none, fs::perm_options::replace);

    std::vector<std::string> argv = *prefix;
    const auto command = u.write ? CommandLine(kWriteName, {"-q", "SETPOINT", "2.5"})
                                 : CommandLine(kReadName, {"-q", "SETPOINT"});
    argv.insert(argv.end(), command.begin(), command.end());
    support::ProcessOptions options;
    options.environment = environment;
    options.environment["CVM_SIM_FAULTS"] = "";
    options.mergeErrIntoOut = true;
    const auto run = support::RunProcess(argv, options);
    fs::permissions(blocked, fs::perms::owner_all, fs::perm_options::replace);

    EXPECT_EQ(run.out.substr(0, run.out.find(" in ")), "hint: the device's state file");
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), kOpenFails + "CVM_STATE_UNREADABLE (1030)\n");
    EXPECT_EQ(run.status, ExpectedStatus(1030));
    EXPECT_EQ(RunProgram(kReadName, {"-q", "SETPOINT"}, "", environment).both, "7.5\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnopenableFolder,
    testing::Values(Unopenable{"ReadWithTheFolderOfMode0", "above/state", false},
                    Unopenable{"WriteWithTheFolderOfMode0", "above/state", true},
                    Unopenable{"ReadWithAFolderAboveOfMode0", "above", false}),
    [](const testing::TestParamInfo<Unopenable>& info) { return std::string(info.param.label); });

// %LOCALAPPDATA% as wine hands it to programs: in the prefix, per user.
fs::path WineLocalAppData()
{
    const char* prefix = std::getenv("WINEPREFIX");
    const passwd* user = getpwuid(getuid());
    if (prefix == nullptr || user == nullptr) {
        return {};
    }
    return fs::path(prefix) / "drive_c" / "users" / user->pw_name / "AppData" / "Local";
}

TEST(DeviceState, StateFolderDefaultsToTheUsersLocalAppDataOnWindows)
{
    if (!UnderWine()) {
        GTEST_SKIP() << "for the Windows programs";
    }
    const fs::path local = WineLocalAppData();
    ASSERT_TRUE(fs::is_directory(local)) << "WINEPREFIX must name the programs' prefix: " << local;
    const fs::path folder = local / "corvane-sim";
    struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd() { fs::remove_all(path); }
    } removed{folder};
    fs::remove_all(folder);

    const std::map<std::string, std::string> environment{{"CVM_SIM_STATE_DIR", ""}};
    ASSERT_EQ(RunProgram(kWriteName, {"-q", "SETPOINT", "3"}, "", environment).status, 0);
    EXPECT_TRUE(fs::exists(folder / kStateFile));
    EXPECT_EQ(RunProgram(kReadName, {"-q", "SETPOINT"}, "", environment).out, "3\n");
}

TEST(DeviceState, StateFolderDefaultsToTheUsersStateHome)
{
    if (UnderWine()) {
        GTEST_SKIP() << "Windows programs use %LOCALAPPDATA%";
    }
    const fs::path xdg = fs::path(StateFolder()) / "xdg";
    const std::map<std::string, std::string> environment{{"CVM_SIM_STATE_DIR", ""},
                                                         {"XDG_STATE_HOME", xdg.string()}};
    ASSERT_EQ(RunProgram(kWriteName, {"-q", "SETPOINT", "3"}, "", environment).status, 0);
    EXPECT_TRUE(fs::exists(xdg / "corvane-sim" / kStateFile));
    EXPECT_EQ(RunProgram(kReadName, {"-q", "SETPOINT"}, "", environment).out, "3\n");

    const fs::path home = fs::path(StateFolder()) / "home";
    const std::map<std::string, std::string> homeOnly{
        {"CVM_SIM_STATE_DIR", ""}, {"XDG_STATE_HOME", ""}, {"HOME", home.string()}};
    ASSERT_EQ(RunProgram(kWriteName, {"-q", "SETPOINT", "4"}, "", homeOnly).status, 0);
    EXPECT_TRUE(fs::exists(home / ".local" / "state" / "corvane-sim" / kStateFile));
}

TEST(DeviceState, ForcedFaultsStillApplyAndWriteNothing)
{
    const auto run = RunProgram(kWriteName, {"-q", "SETPOINT", "2"}, "CVM_eWriteName=1004");
    EXPECT_EQ(run.status, ExpectedStatus(1004));
    EXPECT_EQ(ReadQuiet("SETPOINT"), "0\n");
}

// Children started together: each waits for its standard input to close.
class Writers {
public:
    void Start(const std::vector<std::vector<std::string>>& commands)
    {
        support::ChildOptions options;
        options.environment["CVM_SIM_STATE_DIR"] = StateFolder();
        options.out = support::ChildOut::Inherited;
        for (const auto& command : commands) {
            running_.emplace_back(command, options);
        }
    }

    void Release()
    {
        for (auto& writer : running_) {
            writer.CloseIn();
        }
    }

    // Exit statuses, or nothing for writers still running at the deadline.
    std::vector<int> Wait(std::chrono::seconds limit)
    {
        std::vector<int> statuses;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (auto& writer : running_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (const auto status = writer.WaitFor(std::max(left, std::chrono::milliseconds(0)))) {
                statuses.push_back(*status);
            }
        }
        return statuses;
    }

private:
    // Those still running when the test ends are killed with them.
    std::vector<support::Child> running_;
};

TEST(DeviceState, SixteenWritersAtOnceLoseNoUpdate)
{
    constexpr int kWriters = 16;
    // The writer is a Linux program: under wine, each writer is one run of
    // write-name.exe instead, so Windows' locking and renaming are what count.
    const int kValues = UnderWine() ? 1 : 20;
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < kWriters; ++i) {
        const std::string name = "SCRATCH" + std::to_string(i);
        const std::string first = std::to_string(1000 * (i + 1));
        commands.push_back(UnderWine() ? CommandLine(kWriteName, {"-q", name, first})
                                       : std::vector<std::string>{STATE_WRITER_PATH, name, first,
                                                                  std::to_string(kValues)});
    }
    Writers writers;
    writers.Start(commands);
    writers.Release();
    const auto statuses = writers.Wait(std::chrono::seconds(60));
    ASSERT_EQ(statuses, std::vector<int>(kWriters, 0)) << "every writer done, in time";

    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(ReadQuiet("SCRATCH" + std::to_string(i)),
                  std::to_string(1000 * (i + 1) + kValues - 1) + "\n")
            << "SCRATCH" << i;
    }
    EXPECT_EQ(NamesIn(StateFolder()),
              (std::vector<std::string>{"device-470010001.lock", "device-470010001.state"}))
        << "no temporary or set-aside file left behind";
}

}  // namespace
