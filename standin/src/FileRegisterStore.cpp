#include "FileRegisterStore.h"

#include "DeviceIdentity.h"
#include "StateFile.h"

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

std::string corruptSuffix() {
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
    return std::string(".corrupt-") + stamp + "-" + std::to_string(pid);
}

}  // namespace

FileRegisterStore::FileRegisterStore(fs::path folder, const SimDevice& device,
                                     const RegisterMap& map,
                                     std::chrono::milliseconds lockPatience)
    : folder_(std::move(folder)),
      file_(folder_ / ("device-" + std::to_string(device.serialNumber) + ".state")),
      lockFile_(folder_ / ("device-" + std::to_string(device.serialNumber) + ".lock")),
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
            return std::nullopt;
        case FileRead::Status::Ok:
            break;
    }
    return parseState(read.content, serialNumber_, map_);
}

FileRead FileRegisterStore::readFile() const { return readSmallFile(file_, kMaxStateBytes); }

void FileRegisterStore::setAside() const {
    fs::path aside = file_;
    aside += corruptSuffix();
    moveFile(file_, aside);
}

void FileRegisterStore::refresh() {
    if (!persistent_) {
        return;  // the values in memory are the only ones now
    }
    FileRead read = readFile();
    auto stored = parseFile(read);
    if (!stored) {
        // Decided under the lock, so a writer's fresh file is never set aside.
        if (auto lock = FileLock::acquire(lockFile_, lockPatience_)) {
            read = readFile();
            stored = parseFile(read);
            if (!stored) {
                setAside();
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
    if (persistent_ && makePrivateFolder(folder_)) {
        if (auto lock = FileLock::acquire(lockFile_, lockPatience_)) {
            const FileRead read = readFile();
            RegisterValues fresh;
            if (read.status == FileRead::Status::Ok && read.content == valuesText_) {
                fresh = values_;  // the same text parses to the same values
            } else {
                auto stored = parseFile(read);
                if (!stored) {
                    setAside();
                    stored = RegisterValues{};
                }
                fresh = withDefaults(std::move(*stored));
            }
            change(fresh);
            valuesText_.reset();
            if (replaceFile(file_, formatState(serialNumber_, map_, fresh))) {
                values_ = std::move(fresh);
                return;
            }
        }
    }
    persistent_ = false;
    change(values_);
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
        return makeMemoryStore(device, map);
    }
    return std::make_unique<FileRegisterStore>(*folder, device, map);
}

}  // namespace corvane_sim
