#pragma once

#include "platform/OpenFolder.h"
#include "registers/RegisterStore.h"
#include "status/Status.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane_sim {

// How long a write waits for another process's lock on the device: a
// stopped holder must not hang everybody else.
inline constexpr std::chrono::milliseconds kStateLockPatience = std::chrono::seconds(10);

// A device's registers kept in a small file, so values outlive the process
// as they would on hardware. The file is read when the device is opened;
// reads are answered from that copy until Refresh() reads it again. A write
// takes the folder's lock for this device, reads the file again (another
// process may have written since), applies the change and replaces the file.
// Files are only ever replaced whole, so a read needs no lock.
//
// A file that is not a whole state file of this device (cut short, of
// another format) is renamed to <file>.corrupt-<UTC time>-<pid>-<n> and the
// device starts from its defaults. Only a folder or file that is not there
// reads as the defaults.
//
// Failures throw Failure with the library's code, and leave the values
// held as they were: Status::StateFolderUnsafe for a folder others could
// write to; Status::StateUnreadable for a folder or file that is there (or may
// be) but cannot be read, Status::StateTooLarge for a file larger than any
// of this map's can be (neither ever set aside); Status::TooManyOpenFiles
// when no descriptor is free to open them; Status::StateNotSaved for a write
// that did not reach the file (no folder, a full disk, the lock not had
// within its patience:
// `lockBusy` for that one). The next call tries the file again.
class FileRegisterStore final : public RegisterStore {
public:
    // Reads the file as Refresh() does.
    // `defaults`: the values of a device whose file holds none (laid out by
    // the map).
    FileRegisterStore(std::filesystem::path folder, int serialNumber, const RegisterMap& map,
                      ValueArray defaults,
                      std::chrono::milliseconds lockPatience = kStateLockPatience,
                      Status lockBusy = Status::StateNotSaved);

    RawValues Load(const Register& reg) const override;
    void Save(const Register& reg, const RawValues& values) override;
    // Under the lock, from the file as it is then.
    void Change(const Register& reg, const std::function<void(RawValues&)>& change) override;
    void SaveFrom(const Register& reg, const Register& source,
                  const std::function<RawValues(const RawValues&)>& make) override;
    void Refresh() override;

private:
    // The file's values over the defaults of the registers it lacks;
    // nothing if the file is there but bad. Throws if it cannot be read.
    std::optional<ValueArray> ParseFile(const FileRead& read) const;
    void SetAside(const OpenFolder& folder) const;
    // Under the lock: the file's values, changed, written back.
    void Update(const std::function<void(ValueArray&)>& change);

    const std::filesystem::path folder_;
    const std::string fileName_;
    const std::string lockName_;
    const int serialNumber_;
    const RegisterMap& map_;
    const ValueArray defaults_;
    // Larger than any file of this map: not one, and not read.
    const std::size_t maxFileBytes_;
    const std::chrono::milliseconds lockPatience_;
    const Status lockBusy_;
    // The values last read or written; nothing while they are the defaults.
    std::optional<ValueArray> values_;
    // The file's text values_ was read from, while values_ is just that.
    std::optional<std::string> valuesText_;
    // And that file, while values_ is just its text: a refresh that finds
    // it unchanged has nothing to read.
    std::optional<FileStamp> valuesStamp_;
};

// The store the library gives each device: file-backed in the state
// folder. Without one, the device answers its defaults and a write that
// would change them fails with Status::StateNotSaved.
std::unique_ptr<RegisterStore> MakeStateStore(const std::optional<std::filesystem::path>& folder,
                                              int serialNumber, const RegisterMap& map,
                                              ValueArray defaults);
// The same, but a write that has not had the device's lock within
// `lockPatience` fails with `lockBusy`: a server answers "busy" rather
// than keep its client waiting as long as a program would.
std::unique_ptr<RegisterStore> MakeStateStoreWithPatience(
    const std::optional<std::filesystem::path>& folder, int serialNumber, const RegisterMap& map,
    ValueArray defaults, std::chrono::milliseconds lockPatience, Status lockBusy);

}  // namespace corvane_sim
