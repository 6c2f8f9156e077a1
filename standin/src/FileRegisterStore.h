#ifndef CORVANE_SIM_FILE_REGISTER_STORE_H
#define CORVANE_SIM_FILE_REGISTER_STORE_H

#include "DeviceTable.h"
#include "RegisterStore.h"
#include "StateFolder.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane_sim {

// A device's registers kept in a small file, so values outlive the process
// as they would on hardware. The file is read when the device is opened;
// reads are answered from that copy until refresh() reads it again. A write
// takes the folder's lock for this device, reads the file again (another
// process may have written since), applies the change and replaces the file.
// Files are only ever replaced whole, so a read needs no lock.
//
// A file that cannot be read or understood is renamed to
// <file>.corrupt-<UTC time>-<pid> and the device starts from its defaults.
// If the folder or its files cannot be used at all, the store goes on with
// values in memory for the rest of the process, without reporting it.
class FileRegisterStore final : public RegisterStore {
public:
    FileRegisterStore(std::filesystem::path folder, const SimDevice& device,
                      const RegisterMap& map,
                      std::chrono::milliseconds lockPatience = std::chrono::seconds(10));

    std::vector<double> load(const Register& reg) const override;
    void save(const Register& reg, const std::vector<double>& values) override;
    void refresh() override;

    const std::filesystem::path& file() const { return file_; }
    // False once the store has fallen back to memory.
    bool persistent() const { return persistent_; }

private:
    FileRead readFile() const;
    // Values the file holds on top of the defaults; nothing if the file is
    // there but bad.
    std::optional<RegisterValues> parseFile(const FileRead& read) const;
    // The stored values, with the defaults of registers they lack.
    RegisterValues withDefaults(RegisterValues stored) const;
    void setAside() const;
    // Under the lock: the file's values, changed, written back.
    void update(const std::function<void(RegisterValues&)>& change);

    const std::filesystem::path folder_;
    const std::filesystem::path file_;
    const std::filesystem::path lockFile_;
    const int serialNumber_;
    const RegisterMap& map_;
    const RegisterValues defaults_;
    const std::chrono::milliseconds lockPatience_;
    RegisterValues values_;
    // The file's text values_ was read from, while values_ is just that.
    std::optional<std::string> valuesText_;
    bool persistent_ = true;
};

// The store the library gives each device: file-backed in the state folder
// the environment names, in memory when it names none.
std::unique_ptr<RegisterStore> makeStateStore(const SimDevice& device, const RegisterMap& map);

}  // namespace corvane_sim

#endif
