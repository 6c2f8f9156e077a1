#ifndef CORVANE_SIM_REGISTER_STORE_H
#define CORVANE_SIM_REGISTER_STORE_H

#include "RegisterMap.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane_sim {

struct SimDevice;

// One value written to a register (element: the byte of a BYTE register).
struct RegisterChange {
    const Register* reg;
    std::size_t element;
    double value;
};

// Values of one device's registers. Access rules, ranges and types are
// enforced above this; a store only keeps what it is given, so another
// backing (a file, a remote device) can stand in for the in-memory one.
class RegisterStore {
public:
    virtual ~RegisterStore() = default;
    // Register::count values.
    virtual std::vector<double> load(const Register& reg) const = 0;
    // The changes land together, as one write to the device.
    virtual void save(const std::vector<RegisterChange>& changes) = 0;
    // Every register back to the value the device powers on with.
    virtual void reset() = 0;
    // A new connection to the device: picks up what others changed since.
    virtual void refresh() {}
};

using RegisterValues = std::map<std::string, std::vector<double>, std::less<>>;

// Applies changes to a set of values; registers missing from it are skipped.
void applyChanges(RegisterValues& values, const std::vector<RegisterChange>& changes);

class MemoryRegisterStore final : public RegisterStore {
public:
    explicit MemoryRegisterStore(RegisterValues initial);
    std::vector<double> load(const Register& reg) const override;
    void save(const std::vector<RegisterChange>& changes) override;
    void reset() override;

private:
    const RegisterValues initial_;
    RegisterValues values_;
};

using StoreFactory =
    std::function<std::unique_ptr<RegisterStore>(const SimDevice&, const RegisterMap&)>;

// Fresh in-memory values: each register's default or what the device
// reports about itself.
std::unique_ptr<RegisterStore> makeMemoryStore(const SimDevice& device, const RegisterMap& map);

}  // namespace corvane_sim

#endif
