#include "FileRegisterStore.h"

#include "DeviceIdentity.h"
#include "StateFile.h"
#include "StateFolder.h"
#include "StoreFailure.h"
#include "corvane_sim/ErrorCodes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace corvane_sim {

namespace fs = std::filesystem;

namespace {

// Far above any real state file; anything larger is not one of ours.
constexpr std::size_t kMaxStateBytes = 64 * 1024;

// A name for a set-aside file: the time and process say when and who, the
// count keeps two of one process within one second apart.
std::string corruptName(const std::string& fileName) {
    static std::atomic<unsigned long> count{0};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
    const long pid = _getpid();
#else
    gmtime_r(&now, &utc);
    const long pid = static_cast<long>(getpid());
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return fileName + ".corrupt-" + stamp + "-" + std::to_string(pid) + "-" +
           std::to_string(count++);
}

// Where no state folder can be named: nothing could keep a value, so the
// device stays at its defaults and a write that would change them fails.
class UnkeptRegisterStore final : public RegisterStore {
public:
    explicit UnkeptRegisterStore(RegisterValues defaults) : defaults_(std::move(defaults)) {}
    std::vector<double> load(const Register& reg) const override {
        return simulatedRead(defaults_, reg);
    }
    void save(const Register& reg, const std::vector<double>& values) override {
        if (changesState(reg, values)) {
            throw StoreFailure(CVM_STATE_NOT_SAVED);
        }
    }

private:
    const RegisterValues defaults_;
};

}  // namespace

FileRegisterStore::FileRegisterStore(fs::path folder, const SimDevice& device,
                                     const RegisterMap& map,
                                     std::chrono::milliseconds lockPatience)
    : folder_(std::move(folder)),
      fileName_("device-" + std::to_string(device.serialNumber) + ".state"),
      lockName_("device-" + std::to_string(device.serialNumber) + ".lock"),
      serialNumber_(device.serialNumber),
      map_(map),
      defaults_(initialValues(device, map)),
      lockPatience_(lockPatience) {
    refresh();
}

std::vector<double> FileRegisterStore::load(const Register& reg) const {
    return simulatedRead(values_, reg);
}

std::optional<RegisterValues> FileRegisterStore::parseFile(const FileRead& read) const {
    switch (read.status) {
        case FileRead::Status::Missing:
            return RegisterValues{};
        case FileRead::Status::Unreadable:
            // Someone else's, most likely (left by a run as root): not ours
            // to set aside.
            throw StoreFailure(CVM_STATE_UNREADABLE);
        case FileRead::Status::TooLarge:
            return std::nullopt;
        case FileRead::Status::Ok:
            break;
    }
    return parseState(read.content, serialNumber_, map_);
}

void FileRegisterStore::setAside(const OpenFolder& folder) const {
    // Never over an earlier one, whoever made it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (folder.moveToNewName(fileName_, corruptName(fileName_)) !=
            OpenFolder::Move::NameTaken) {
            return;
        }
    }
}

void FileRegisterStore::refresh() {
    const OpenFolder folder(folder_, false);
    if (folder.status() == OpenFolder::Status::Unsafe) {
        throw StoreFailure(CVM_STATE_FOLDER_UNSAFE);
    }
    FileRead read{FileRead::Status::Missing, {}};
    if (folder.status() == OpenFolder::Status::Ok) {
        read = folder.read(fileName_, kMaxStateBytes);
    }
    auto stored = parseFile(read);
    if (!stored) {
        // Decided under the lock, so a writer's fresh file is never set aside.
        if (auto lock = FileLock::acquire(folder, lockName_, lockPatience_)) {
            read = folder.read(fileName_, kMaxStateBytes);
            stored = parseFile(read);
            if (!stored) {
                setAside(folder);
            }
        }
    }
    values_ = withDefaults(stored ? std::move(*stored) : RegisterValues{});
    if (stored && read.status == FileRead::Status::Ok) {
        valuesText_ = std::move(read.content);
    } else {
        valuesText_.reset();
    }
}

RegisterValues FileRegisterStore::withDefaults(RegisterValues stored) const {
    // Copies only the defaults the file does not override.
    stored.insert(defaults_.begin(), defaults_.end());
    return stored;
}

void FileRegisterStore::update(const std::function<void(RegisterValues&)>& change) {
    const OpenFolder folder(folder_, true);
    switch (folder.status()) {
        case OpenFolder::Status::Ok:
            break;
        case OpenFolder::Status::Unsafe:
            throw StoreFailure(CVM_STATE_FOLDER_UNSAFE);
        case OpenFolder::Status::Missing:
            throw StoreFailure(CVM_STATE_NOT_SAVED);
    }
    const auto lock = FileLock::acquire(folder, lockName_, lockPatience_);
    if (!lock) {
        throw StoreFailure(CVM_STATE_NOT_SAVED);
    }
    const FileRead read = folder.read(fileName_, kMaxStateBytes);
    RegisterValues fresh;
    if (read.status == FileRead::Status::Ok && read.content == valuesText_) {
        fresh = values_;  // the same text parses to the same values
    } else {
        auto stored = parseFile(read);
        if (!stored) {
            setAside(folder);
            stored = RegisterValues{};
        }
        fresh = withDefaults(std::move(*stored));
    }
    change(fresh);
    if (!folder.replace(fileName_, formatState(serialNumber_, map_, fresh))) {
        throw StoreFailure(CVM_STATE_NOT_SAVED);
    }
    values_ = std::move(fresh);
    valuesText_.reset();
}

void FileRegisterStore::save(const Register& reg, const std::vector<double>& values) {
    // A command that changes nothing costs no file write.
    if (changesState(reg, values)) {
        update([&](RegisterValues& held) { simulatedWrite(held, defaults_, reg, values); });
    }
}

std::unique_ptr<RegisterStore> makeStateStore(const SimDevice& device, const RegisterMap& map) {
    const auto folder = stateFolder([](const char* name) { return std::getenv(name); });
    if (!folder) {
        return std::make_unique<UnkeptRegisterStore>(initialValues(device, map));
    }
    return std::make_unique<FileRegisterStore>(*folder, device, map);
}

}  // namespace corvane_sim
