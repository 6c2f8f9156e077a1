// What a device's state must survive: links planted in its folder, a folder
// others may write to, a file this user may not read, and a file system that
// will not take a write. Each Process stands for one program using the
// device, with a short lock patience so that a busy lock fails fast.
#include "store/FileRegisterStore.h"

#include "Settings.h"
#include "corvane_sim/ErrorCodes.h"
#include "library/Library.h"
#include "status/Status.h"
#include "support/Files.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace corvane_sim;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using support::ContentOf;
using support::NamesIn;
using support::ScopedEnvironment;
using support::WriteFile;

const std::string kStateName = "device-470010001.state";
const std::string kLockName = "device-470010001.lock";

// The entry itself, not what a link at it points to.
struct stat EntryOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool IsRoot()
{
    return ::geteuid() == 0;
}

uid_t Nobody()
{
    const passwd* user = ::getpwnam("nobody");
    return user != nullptr ? user->pw_uid : 65534;
}

void MakePrivate(const fs::path& folder)
{
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

class Process {
public:
    explicit Process(const fs::path& folder, milliseconds patience = milliseconds(100))
        : library_(
              SimulatedDevices(), StandardRegisterMap(),
              [folder, patience](int serialNumber, const RegisterMap& map, ValueArray defaults) {
                  return std::make_unique<FileRegisterStore>(folder, serialNumber, map,
                                                             std::move(defaults), patience);
              })
    {
    }

    Status Open()
    {
        return library_.Open(DeviceType::Osprey, ConnectionType::Any, Identifier{}, handle_);
    }
    Status Write(const char* name, double value)
    {
        return library_.WriteName(handle_, name, value);
    }
    double Read(const char* name)
    {
        double value = NAN;
        EXPECT_EQ(library_.ReadName(handle_, name, value), Status::Ok) << name;
        return value;
    }
    Status Refresh() { return library_.Refresh(handle_); }

private:
    Library library_;
    int handle_ = -1;
};

// What a fresh process opening the device reads, or the open's code.
std::optional<double> ReadAfresh(const fs::path& folder, const char* name, Status& rc)
{
    Process process(folder);
    rc = process.Open();
    return rc == Status::Ok ? std::optional<double>(process.Read(name)) : std::nullopt;
}

// -- Links planted in the folder ------------------------------------------------

struct Planted {
    const char* label;
    std::string at;
    bool victimExists;  // else the link names a file that is not there yet
    Status writeCode;
    Status openCode;
};

std::ostream& operator<<(std::ostream& os, const Planted& c)
{
    return os << c.label;
}

class PlantedLink : public ::testing::TestWithParam<Planted> {
protected:
    const support::TempFolder temp_{"cvm-planted"};
    const fs::path folder_ = fs::path(temp_.Path()) / "state";
    const fs::path victim_ = fs::path(temp_.Path()) / "victims-own-file";
};

TEST_P(PlantedLink, IsNotFollowed)
{
    const Planted& c = GetParam();
    MakePrivate(folder_);
    const std::string victimText = "the user's own data\n";
    if (c.victimExists) {
        WriteFile(victim_, victimText);
        fs::permissions(victim_, fs::perms(0644), fs::perm_options::replace);
    }
    Process writer(folder_);
    ASSERT_EQ(writer.Open(), Status::Ok);
    fs::create_symlink(victim_, folder_ / c.at);

    EXPECT_EQ(writer.Write("SETPOINT", 2.5), c.writeCode);
    Status rc = Status::InternalError;
    const auto value = ReadAfresh(folder_, "SETPOINT", rc);
    EXPECT_EQ(rc, c.openCode);
    if (c.writeCode == Status::Ok && value) {
        EXPECT_EQ(*value, 2.5) << "the write was kept";
    }

    if (c.victimExists) {
        EXPECT_EQ(ContentOf(victim_), victimText);
        EXPECT_EQ(EntryOf(victim_).st_mode & 07777, 0644u);
    } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim_))) << "no file made through the link";
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / c.at)) << "the link is left where it was";
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLink,
    ::testing::Values(Planted{"at_the_old_temporary_name", kStateName + ".tmp", true, Status::Ok,
                              Status::Ok},
                      Planted{"at_the_lock", kLockName, true, Status::StateNotSaved, Status::Ok},
                      Planted{"at_the_lock_naming_no_file_yet", kLockName, false,
                              Status::StateNotSaved, Status::Ok},
                      Planted{"as_the_state_file", kStateName, true, Status::StateUnreadable,
                              Status::StateUnreadable}),
    [](const auto& info) { return std::string(info.param.label); });

// -- A folder others could plant things in ----------------------------------------

struct FolderCase {
    const char* label;
    void (*make)(const fs::path& folder);
    Status code;
    bool needsRoot = false;
    const char* spelled = "";  // added to the folder's name as the store is given it
};

std::ostream& operator<<(std::ostream& os, const FolderCase& c)
{
    return os << c.label;
}

class StateFolderSafety : public ::testing::TestWithParam<FolderCase> {
protected:
    const support::TempFolder temp_{"cvm-folder"};
    const fs::path folder_ = fs::path(temp_.Path()) / "state";
};

// Opened while private, changed, then written and opened again.
TEST_P(StateFolderSafety, DecidesWhetherTheFolderIsUsed)
{
    const FolderCase& c = GetParam();
    if (c.needsRoot && !IsRoot()) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    MakePrivate(folder_);
    const fs::path given = folder_.string() + c.spelled;
    Process early(given);
    ASSERT_EQ(early.Open(), Status::Ok);
    c.make(folder_);
    const auto before = NamesIn(folder_);

    EXPECT_EQ(early.Write("SETPOINT", 2.5), c.code);
    Status rc = Status::InternalError;
    const auto value = ReadAfresh(given, "SETPOINT", rc);
    EXPECT_EQ(rc, c.code);
    if (c.code == Status::Ok) {
        EXPECT_EQ(value, 2.5);
    } else {
        EXPECT_EQ(NamesIn(folder_), before) << "nothing made in a folder not used";
    }
}

void ChmodTo(const fs::path& folder, unsigned mode)
{
    ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(mode)), 0);
}

// The folder moved away, a link to it in its place.
void ReplaceByLink(const fs::path& folder)
{
    fs::path real = folder;
    real += "-real";
    fs::rename(folder, real);
    fs::create_directory_symlink(real, folder);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StateFolderSafety,
    ::testing::Values(
        FolderCase{"owned_by_another_user",
                   [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), Nobody(), -1), 0); },
                   Status::StateFolderUnsafe, true},
        FolderCase{"writable_by_everyone", [](const fs::path& f) { ChmodTo(f, 0777); },
                   Status::StateFolderUnsafe},
        FolderCase{"writable_by_everyone_sticky", [](const fs::path& f) { ChmodTo(f, 01777); },
                   Status::StateFolderUnsafe},
        FolderCase{"writable_by_its_group", [](const fs::path& f) { ChmodTo(f, 0770); },
                   Status::StateFolderUnsafe},
        FolderCase{"a_link_to_a_private_folder", ReplaceByLink, Status::StateFolderUnsafe},
        FolderCase{"a_link_named_with_a_final_slash", ReplaceByLink, Status::StateFolderUnsafe,
                   false, "/"},
        FolderCase{"a_link_named_with_a_final_dot", ReplaceByLink, Status::StateFolderUnsafe, false,
                   "/."},
        FolderCase{"readable_by_everyone", [](const fs::path& f) { ChmodTo(f, 0755); }, Status::Ok},
        FolderCase{"private", [](const fs::path&) {}, Status::Ok}),
    [](const auto& info) { return std::string(info.param.label); });

// -- A state file this user may not read ------------------------------------------

// Runs as `nobody` while alive, so that file permissions apply (root reads
// anything).
class AsNobody {
public:
    AsNobody()
    {
        EXPECT_EQ(::setegid(Nobody()), 0);
        EXPECT_EQ(::seteuid(Nobody()), 0);
    }
    ~AsNobody()
    {
        ::seteuid(0);
        ::setegid(0);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
};

struct UnreadableCase {
    const char* label;
    void (*make)(const fs::path& file);
};

std::ostream& operator<<(std::ostream& os, const UnreadableCase& c)
{
    return os << c.label;
}

class UnreadableStateFile : public ::testing::TestWithParam<UnreadableCase> {
protected:
    void SetUp() override
    {
        if (!IsRoot()) {
            GTEST_SKIP() << "needs root, to act as another user";
        }
        ASSERT_EQ(::chmod(temp_.Path().c_str(), 0711), 0) << "so nobody may pass";
        MakePrivate(folder_);
        ASSERT_EQ(::chown(folder_.c_str(), Nobody(), Nobody()), 0);
    }

    const support::TempFolder temp_{"cvm-unreadable"};
    const fs::path folder_ = fs::path(temp_.Path()) / "state";
};

// A file written by an earlier run, valid in every way but its permissions.
void ValidStateFile(const fs::path& file, uid_t owner, unsigned mode)
{
    Process writer(file.parent_path());
    {
        AsNobody as;
        ASSERT_EQ(writer.Open(), Status::Ok);
        ASSERT_EQ(writer.Write("SETPOINT", 7.5), Status::Ok);
    }
    ASSERT_EQ(::chown(file.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
}

TEST_P(UnreadableStateFile, FailsTheOpenAndIsLeftAlone)
{
    const fs::path file = folder_ / kStateName;
    Process early(folder_);
    {
        AsNobody as;
        ASSERT_EQ(early.Open(), Status::Ok);
    }
    GetParam().make(file);
    const struct stat made = EntryOf(file);
    const std::string content = S_ISREG(made.st_mode) ? ContentOf(file) : "";

    {
        AsNobody as;
        Status rc = Status::InternalError;
        ReadAfresh(folder_, "SETPOINT", rc);
        EXPECT_EQ(rc, Status::StateUnreadable) << "a new open";
        EXPECT_EQ(early.Refresh(), Status::StateUnreadable) << "a server's read";
        EXPECT_EQ(early.Write("SETPOINT", 2.5), Status::StateUnreadable);
        EXPECT_EQ(early.Read("SETPOINT"), 0.0) << "what it held before";
    }

    const struct stat after = EntryOf(file);
    EXPECT_EQ(after.st_mode, made.st_mode);
    EXPECT_EQ(after.st_uid, made.st_uid);
    EXPECT_EQ(after.st_ino, made.st_ino);
    if (S_ISREG(made.st_mode)) {
        EXPECT_EQ(ContentOf(file), content);
    }
    for (const auto& name : NamesIn(folder_)) {
        EXPECT_EQ(name.find(".corrupt"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableStateFile,
    ::testing::Values(UnreadableCase{"left_by_root_for_root_only",
                                     [](const fs::path& f) { ValidStateFile(f, 0, 0600); }},
                      UnreadableCase{"without_read_permission",
                                     [](const fs::path& f) { ValidStateFile(f, Nobody(), 0200); }},
                      UnreadableCase{"a_folder",
                                     [](const fs::path& f) { fs::create_directory(f); }},
                      UnreadableCase{"a_fifo",
                                     [](const fs::path& f) {
                                         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
                                         ASSERT_EQ(::chown(f.c_str(), Nobody(), Nobody()), 0);
                                     }}),
    [](const auto& info) { return std::string(info.param.label); });

// -- A write the file system does not take ------------------------------------------

struct Scene {
    fs::path folder;
    int heldLock = -1;
    rlimit savedLimit{};
};

struct Obstacle {
    const char* label;
    void (*place)(Scene&);
    void (*remove)(Scene&);
};

std::ostream& operator<<(std::ostream& os, const Obstacle& c)
{
    return os << c.label;
}

fs::path BesideFolder(const Scene& s)
{
    fs::path away = s.folder;
    away += "-away";
    return away;
}

const Obstacle kObstacles[] = {
    {"lock_held_beyond_patience",
     [](Scene& s) {
         s.heldLock = ::open((s.folder / kLockName).c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_GE(s.heldLock, 0);
         ASSERT_EQ(::flock(s.heldLock, LOCK_EX), 0);
     },
     [](Scene& s) { ::close(s.heldLock); }},
    {"no_room_for_the_file",
     [](Scene& s) {
         // A file size limit fails the write as a full disk does.
         std::signal(SIGXFSZ, SIG_IGN);
         ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &s.savedLimit), 0);
         rlimit tiny = s.savedLimit;
         tiny.rlim_cur = 16;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
     },
     [](Scene& s) {
         ::setrlimit(RLIMIT_FSIZE, &s.savedLimit);
         std::signal(SIGXFSZ, SIG_DFL);
     }},
    {"folder_replaced_by_a_file",
     [](Scene& s) {
         fs::rename(s.folder, BesideFolder(s));
         WriteFile(s.folder, "not a folder\n");
     },
     [](Scene& s) {
         fs::remove(s.folder);
         fs::rename(BesideFolder(s), s.folder);
     }},
};

class WriteNotKept : public ::testing::TestWithParam<Obstacle> {
protected:
    const support::TempFolder temp_{"cvm-not-kept"};
    Scene scene_{fs::path(temp_.Path()) / "state"};
};

TEST_P(WriteNotKept, FailsAndTheNextWriteUsesTheFileAgain)
{
    MakePrivate(scene_.folder);
    Process process(scene_.folder);
    ASSERT_EQ(process.Open(), Status::Ok);
    ASSERT_EQ(process.Write("SETPOINT", 1.0), Status::Ok);
    const std::string kept = ContentOf(scene_.folder / kStateName);

    GetParam().place(scene_);
    const auto start = std::chrono::steady_clock::now();
    const Status rc = process.Write("SETPOINT", 2.5);
    const auto took = std::chrono::steady_clock::now() - start;
    GetParam().remove(scene_);

    EXPECT_EQ(rc, Status::StateNotSaved);
    EXPECT_LT(took, std::chrono::seconds(5)) << "no hanging on a busy lock";
    EXPECT_EQ(process.Read("SETPOINT"), 1.0) << "not the value that was not kept";
    EXPECT_EQ(ContentOf(scene_.folder / kStateName), kept);
    EXPECT_EQ(NamesIn(scene_.folder), (std::vector<std::string>{kLockName, kStateName}))
        << "no temporary file left behind";

    EXPECT_EQ(process.Write("SETPOINT", 3.5), Status::Ok);
    Status openRc = Status::InternalError;
    EXPECT_EQ(ReadAfresh(scene_.folder, "SETPOINT", openRc), 3.5);

    Process other(scene_.folder);
    ASSERT_EQ(other.Open(), Status::Ok);
    ASSERT_EQ(other.Write("SCRATCH0", 9.0), Status::Ok);
    ASSERT_EQ(process.Refresh(), Status::Ok);
    EXPECT_EQ(process.Read("SCRATCH0"), 9.0) << "sees other programs' writes again";
}

INSTANTIATE_TEST_SUITE_P(Obstacles, WriteNotKept, ::testing::ValuesIn(kObstacles),
                         [](const auto& info) { return std::string(info.param.label); });

// -- A folder that is there but cannot be opened --------------------------------------

// Acts as the tests' user while alive: `nobody` when run as root, whom no
// permission stops.
class AsTestUser {
public:
    AsTestUser()
    {
        if (IsRoot()) {
            as_.emplace();
        }
    }

private:
    std::optional<AsNobody> as_;
};

struct Unopenable {
    const char* label;
    void (*block)(Scene&);
    void (*unblock)(Scene&);
    Status code;
};

std::ostream& operator<<(std::ostream& os, const Unopenable& c)
{
    return os << c.label;
}

const Unopenable kUnopenable[] = {
    {"no_permission_on_the_folder", [](Scene& s) { ChmodTo(s.folder, 0); },
     [](Scene& s) { ChmodTo(s.folder, 0700); }, Status::StateUnreadable},
    {"no_permission_on_a_folder_above", [](Scene& s) { ChmodTo(s.folder.parent_path(), 0); },
     [](Scene& s) { ChmodTo(s.folder.parent_path(), 0711); }, Status::StateUnreadable},
    {"no_file_descriptor_free",
     [](Scene& s) {
         // The sanitizers check a thrown type through a pipe the first time
         // they meet it, which they could not do with no descriptor free.
         EXPECT_EQ(Failure(Status::TooManyOpenFiles).GetStatus(), Status::TooManyOpenFiles);
         // Every number below the lowest free one is taken.
         const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
         ASSERT_GE(lowestFree, 0);
         ::close(lowestFree);
         ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &s.savedLimit), 0);
         rlimit none = s.savedLimit;
         none.rlim_cur = static_cast<rlim_t>(lowestFree);
         ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
     },
     [](Scene& s) { ::setrlimit(RLIMIT_NOFILE, &s.savedLimit); }, Status::TooManyOpenFiles},
};

class UnopenableFolder : public ::testing::TestWithParam<Unopenable> {
protected:
    void SetUp() override
    {
        // Passable by nobody, as a home folder is by its user.
        ASSERT_EQ(::chmod(temp_.Path().c_str(), 0711), 0);
        fs::create_directory(scene_.folder.parent_path());
        ChmodTo(scene_.folder.parent_path(), 0711);
        MakePrivate(scene_.folder);
        if (IsRoot()) {
            ASSERT_EQ(::chown(scene_.folder.c_str(), Nobody(), Nobody()), 0);
        }
    }

    const support::TempFolder temp_{"cvm-unopenable"};
    Scene scene_{fs::path(temp_.Path()) / "above" / "state"};
};

// Not an empty folder: it may hold values, so nothing reads as the defaults.
TEST_P(UnopenableFolder, FailsEveryCallWithItsReasonAndLosesNothing)
{
    const Unopenable& c = GetParam();
    Process early(scene_.folder);
    {
        const AsTestUser as;
        ASSERT_EQ(early.Open(), Status::Ok);
        ASSERT_EQ(early.Write("SETPOINT", 7.5), Status::Ok);
    }
    const auto before = NamesIn(scene_.folder);

    c.block(scene_);
    Status openRc = Status::InternalError;
    Status refreshRc = Status::InternalError;
    Status writeRc = Status::InternalError;
    {
        const AsTestUser as;
        ReadAfresh(scene_.folder, "SETPOINT", openRc);
        refreshRc = early.Refresh();
        writeRc = early.Write("SETPOINT", 2.5);
    }
    c.unblock(scene_);

    const AsTestUser as;
    EXPECT_EQ(openRc, c.code) << "a new open";
    EXPECT_EQ(refreshRc, c.code) << "a server's read";
    EXPECT_EQ(writeRc, c.code);
    EXPECT_EQ(early.Read("SETPOINT"), 7.5) << "what it held before";
    EXPECT_EQ(NamesIn(scene_.folder), before) << "nothing set aside or left behind";
    EXPECT_EQ(ReadAfresh(scene_.folder, "SETPOINT", openRc), 7.5);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnopenableFolder, ::testing::ValuesIn(kUnopenable),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NoStateFolder, ReadsGiveDefaultsAndWritesThatKeepAValueFail)
{
    const ScopedEnvironment none({{"CVM_SIM_STATE_DIR", std::nullopt},
                                  {"XDG_STATE_HOME", std::nullopt},
                                  {"HOME", std::nullopt}});
    const Settings settings = ReadSettings([](const char* name) { return std::getenv(name); });
    Library library(settings.library, StandardRegisterMap());
    int handle = -1;
    ASSERT_EQ(library.Open(DeviceType::Osprey, ConnectionType::Any, Identifier{}, handle),
              Status::Ok);
    EXPECT_EQ(library.WriteName(handle, "SETPOINT", 2.5), Status::StateNotSaved);
    EXPECT_EQ(library.WriteName(handle, "SIM_RESET", 1), Status::StateNotSaved);
    EXPECT_EQ(library.WriteName(handle, "SYSTEM_REBOOT", 1), Status::Ok) << "keeps nothing";
    double value = -1;
    ASSERT_EQ(library.ReadName(handle, "SETPOINT", value), Status::Ok);
    EXPECT_EQ(value, 0.0);
    ASSERT_EQ(library.ReadName(handle, "TEST_UINT16", value), Status::Ok);
    EXPECT_EQ(value, 4660.0);
}

// -- Files set aside ------------------------------------------------------------------

TEST(CorruptStateFile, EachOneSetAsideIsKeptAlsoWithinOneSecond)
{
    const support::TempFolder temp("cvm-aside");
    const fs::path folder = fs::path(temp.Path()) / "state";
    MakePrivate(folder);
    const fs::path file = folder / kStateName;
    // Just after a second starts, so that all of it happens within that second.
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start) {
        std::this_thread::sleep_for(milliseconds(1));
    }

    std::multiset<std::string> bad;
    for (const char* text : {"first bad file\n", "second bad file\n"}) {
        WriteFile(file, text);
        bad.insert(text);
        Process opener(folder);
        ASSERT_EQ(opener.Open(), Status::Ok);
    }
    Process writer(folder);
    ASSERT_EQ(writer.Open(), Status::Ok);
    WriteFile(file, "third bad file\n");
    bad.insert("third bad file\n");
    ASSERT_EQ(writer.Write("SETPOINT", 1.0), Status::Ok);

    std::multiset<std::string> kept;
    for (const auto& name : NamesIn(folder)) {
        if (name.rfind(kStateName + ".corrupt-", 0) == 0) {
            kept.insert(ContentOf(folder / name));
        }
    }
    EXPECT_EQ(kept, bad);
}

}  // namespace
