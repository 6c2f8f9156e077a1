#ifndef CORVANE_SIM_REGISTER_STORE_H
#define CORVANE_SIM_REGISTER_STORE_H

#include "RegisterMap.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane_sim {

struct SimDevice;

// Values of one device's registers. Access rules, ranges and types are
// enforced above this; a store only keeps what it is given, so another
// backing (a file, a remote device) can stand in for the in-memory one.
class RegisterStore {
public:
    virtual ~RegisterStore() = default;
    // Register::count values.
    virtual std::vector<double> load(const Register& reg) const = 0;
    virtual void save(const Register& reg, const std::vector<double>& values) = 0;
};

using RegisterValues = std::map<std::string, std::vector<double>, std::less<>>;

class MemoryRegisterStore final : public RegisterStore {
public:
    explicit MemoryRegisterStore(RegisterValues initial);
    std::vector<double> load(const Register& reg) const override;
    void save(const Register& reg, const std::vector<double>& values) override;

private:
    RegisterValues values_;
};

using StoreFactory =
    std::function<std::unique_ptr<RegisterStore>(const SimDevice&, const RegisterMap&)>;

// Fresh in-memory values: each register's default or what the device
// reports about itself.
std::unique_ptr<RegisterStore> makeMemoryStore(const SimDevice& device, const RegisterMap& map);

}  // namespace corvane_sim

#endif
