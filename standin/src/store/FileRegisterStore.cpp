#include "store/FileRegisterStore.h"

#include "platform/FileLock.h"
#include "platform/System.h"
#include "status/Status.h"
#include "store/StateFile.h"

#include <atomic>
#include <ctime>
#include <string>

namespace corvane_sim {

namespace fs = std::filesystem;

namespace {

// Beyond the largest file the map's registers can give: room for the lines
// of registers an older map had, which a read skips.
constexpr std::size_t kStateBytesMargin = 64 * 1024;

// Why the folder cannot be used; nothing when it is there, or nothing is.
void ThrowUnlessUsable(OpenFolder::Status status)
{
    switch (status) {
    case OpenFolder::Status::Ok:
    case OpenFolder::Status::Missing: return;
    case OpenFolder::Status::Unsafe: throw Failure(Status::StateFolderUnsafe);
    case OpenFolder::Status::Unreadable: throw Failure(Status::StateUnreadable);
    case OpenFolder::Status::TooManyOpenFiles: throw Failure(Status::TooManyOpenFiles);
    }
}

// A name for a set-aside file: the time and process say when and who, the
// count keeps two of one process within one second apart.
std::string CorruptName(const std::string& fileName)
{
    static std::atomic<unsigned long> count{0};
    const std::tm utc = UtcTime(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return fileName + ".corrupt-" + stamp + "-" + std::to_string(CurrentProcessId()) + "-" +
           std::to_string(count++);
}

// Where no state folder can be named: nothing could keep a value, so the
// device stays at its defaults and a write that would change them fails.
class UnkeptRegisterStore final : public RegisterStore {
public:
    UnkeptRegisterStore(const RegisterMap& map, ValueArray defaults)
        : map_(map), defaults_(std::move(defaults))
    {
    }
    RawValues Load(const Register& reg) const override
    {
        return SimulatedRead(map_, defaults_, reg);
    }
    void Save(const Register& reg, const RawValues& values) override
    {
        if (ChangesState(map_, reg, values)) {
            throw Failure(Status::StateNotSaved);
        }
    }

private:
    const RegisterMap& map_;
    const ValueArray defaults_;
};

// The built-in map's names are those of every earlier release; a map from a
// file keeps its values apart, so switching maps misreads nothing.
std::string StateFileStem(int serialNumber, const RegisterMap& map)
{
    std::string stem = "device-" + std::to_string(serialNumber);
    if (!map.IsBuiltin()) {
        stem += "-map-" + map.StateTag();
    }
    return stem;
}

}  // namespace

FileRegisterStore::FileRegisterStore(fs::path folder, int serialNumber, const RegisterMap& map,
                                     ValueArray defaults, std::chrono::milliseconds lockPatience,
                                     Status lockBusy)
    : folder_(std::move(folder)),
      fileName_(StateFileStem(serialNumber, map) + ".state"),
      lockName_(StateFileStem(serialNumber, map) + ".lock"),
      serialNumber_(serialNumber),
      map_(map),
      defaults_(std::move(defaults)),
      maxFileBytes_(LargestStateText(map) + kStateBytesMargin),
      lockPatience_(lockPatience),
      lockBusy_(lockBusy)
{
    Refresh();
}

RawValues FileRegisterStore::Load(const Register& reg) const
{
    if (values_) {
        return SimulatedRead(map_, *values_, reg);
    }
    return SimulatedRead(map_, defaults_, reg);
}

std::optional<ValueArray> FileRegisterStore::ParseFile(const FileRead& read) const
{
    switch (read.status) {
    case FileRead::Status::Missing: return defaults_;
    case FileRead::Status::Unreadable:
        // Someone else's, most likely (left by a run as root): not ours
        // to set aside.
        throw Failure(Status::StateUnreadable);
    case FileRead::Status::TooLarge:
        // Nothing this map writes, and too much to read: someone else's too.
        throw Failure(Status::StateTooLarge);
    case FileRead::Status::TooManyOpenFiles: throw Failure(Status::TooManyOpenFiles);
    case FileRead::Status::Ok: break;
    }
    ValueArray values = defaults_;
    std::vector<bool> found;
    if (!ParseState(read.content, serialNumber_, map_, values, found)) {
        return std::nullopt;
    }
    return values;
}

void FileRegisterStore::SetAside(const OpenFolder& folder) const
{
    // Never over an earlier one, whoever made it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (folder.MoveToNewName(fileName_, CorruptName(fileName_)) !=
            OpenFolder::Move::NameTaken) {
            return;
        }
    }
}

void FileRegisterStore::Refresh()
{
    const OpenFolder folder(folder_, false);
    ThrowUnlessUsable(folder.GetStatus());
    FileRead read{FileRead::Status::Missing, {}};
    if (folder.GetStatus() == OpenFolder::Status::Ok) {
        if (valuesStamp_ && folder.StillHolds(fileName_, *valuesStamp_)) {
            return;
        }
        read = folder.Read(fileName_, maxFileBytes_);
    }
    if (read.status == FileRead::Status::Missing) {
        // The defaults, with no copy of them: a large map's are many.
        values_.reset();
        valuesText_.reset();
        valuesStamp_.reset();
        return;
    }
    auto stored = ParseFile(read);
    if (!stored) {
        // Decided under the lock, so a writer's fresh file is never set aside.
        if (auto lock = FileLock::Acquire(folder, lockName_, lockPatience_)) {
            read = folder.Read(fileName_, maxFileBytes_);
            stored = ParseFile(read);
            if (!stored) {
                SetAside(folder);
            }
        }
    }
    values_ = std::move(stored);
    if (values_ && read.status == FileRead::Status::Ok) {
        valuesText_ = std::move(read.content);
        valuesStamp_ = std::move(read.stamp);
    } else {
        valuesText_.reset();
        valuesStamp_.reset();
    }
}

void FileRegisterStore::Update(const std::function<void(ValueArray&)>& change)
{
    const OpenFolder folder(folder_, true);
    ThrowUnlessUsable(folder.GetStatus());
    if (folder.GetStatus() == OpenFolder::Status::Missing) {
        throw Failure(Status::StateNotSaved);
    }
    const auto lock = FileLock::Acquire(folder, lockName_, lockPatience_);
    if (!lock) {
        throw Failure(lockBusy_);
    }
    const FileRead read = folder.Read(fileName_, maxFileBytes_);
    ValueArray fresh;
    if (read.status == FileRead::Status::Ok && read.content == valuesText_) {
        fresh = *values_;  // the same text parses to the same values
    } else {
        auto stored = ParseFile(read);
        if (!stored) {
            SetAside(folder);
            stored = defaults_;
        }
        fresh = std::move(*stored);
    }
    change(fresh);
    if (!folder.Replace(fileName_, FormatState(serialNumber_, map_, fresh))) {
        throw Failure(Status::StateNotSaved);
    }
    values_ = std::move(fresh);
    valuesText_.reset();
    valuesStamp_.reset();
}

void FileRegisterStore::Save(const Register& reg, const RawValues& values)
{
    // A command that changes nothing costs no file write.
    if (ChangesState(map_, reg, values)) {
        Update([&](ValueArray& held) { SimulatedWrite(map_, held, defaults_, reg, values); });
    }
}

void FileRegisterStore::Change(const Register& reg, const std::function<void(RawValues&)>& change)
{
    Update([&](ValueArray& held) {
        auto values = SimulatedRead(map_, held, reg);
        change(values);
        SimulatedWrite(map_, held, defaults_, reg, values);
    });
}

void FileRegisterStore::SaveFrom(const Register& reg, const Register& source,
                                 const std::function<RawValues(const RawValues&)>& make)
{
    if (!map_.Keeps(reg) && !reg.resetsDevice) {
        // Kept by nothing, as Save() knows without the lock.
        Save(reg, make(Load(source)));
        return;
    }
    Update([&](ValueArray& held) {
        SimulatedWrite(map_, held, defaults_, reg, make(SimulatedRead(map_, held, source)));
    });
}

std::unique_ptr<RegisterStore> MakeStateStore(const std::optional<fs::path>& folder,
                                              int serialNumber, const RegisterMap& map,
                                              ValueArray defaults)
{
    return MakeStateStoreWithPatience(folder, serialNumber, map, std::move(defaults),
                                      kStateLockPatience, Status::StateNotSaved);
}

std::unique_ptr<RegisterStore> MakeStateStoreWithPatience(const std::optional<fs::path>& folder,
                                                          int serialNumber, const RegisterMap& map,
                                                          ValueArray defaults,
                                                          std::chrono::milliseconds lockPatience,
                                                          Status lockBusy)
{
    if (!folder) {
        return std::make_unique<UnkeptRegisterStore>(map, std::move(defaults));
    }
    return std::make_unique<FileRegisterStore>(*folder, serialNumber, map, std::move(defaults),
                                               lockPatience, lockBusy);
}

}  // namespace corvane_sim
