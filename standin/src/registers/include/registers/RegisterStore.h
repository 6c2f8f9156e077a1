#pragma once

#include "registers/RegisterMap.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane_sim {

// Values of one device's registers. Access rules, ranges and types are
// enforced above this; a store only keeps what it is given, so another
// backing (a file, a remote device) can stand in for the in-memory one.
class RegisterStore {
public:
    virtual ~RegisterStore() = default;
    // Register::count raw values.
    // These throw Failure when the values cannot be had or kept.
    virtual RawValues Load(const Register& reg) const = 0;
    virtual void Save(const Register& reg, const RawValues& values) = 0;
    // Load() of each, in order, as one reading, where the store can read
    // them so: a network device reads registers that lie in one span it can
    // read with one request, so that no change falls between them (a value
    // and its scale factor). Nothing where it cannot: the caller loads each
    // in turn. This one never can (a store in memory has no need).
    // `gapWords`: how many words (or bits) in a row that no row of the map
    // names the span may reach over, read and dropped; 0 reads only what
    // the map names.
    virtual std::optional<std::vector<RawValues>> LoadTogether(
        const std::vector<const Register*>& regs, int gapWords = 0) const;
    // Load(), `change`, then Save(), as one step: a store that others write
    // as well lets no write of theirs fall between (as a device's own mask
    // write would). This one is for a store no one else writes.
    virtual void Change(const Register& reg, const std::function<void(RawValues&)>& change);
    // Save() of what `make` gives from the values `source` holds as the
    // write is made: a store that others write as well reads `source` under
    // the same lock as the write, so that a register scaled by another is
    // written at the scale the device has then. `reg` is not read (it may
    // be write-only). This one is for a store no one else writes.
    virtual void SaveFrom(const Register& reg, const Register& source,
                          const std::function<RawValues(const RawValues&)>& make);
    // Picks up what others changed since: at each new connection to the
    // device, and before a server answers a read.
    virtual void Refresh() {}
};

// Values by register name, for those who look at a few of them.
using RegisterValues = std::map<std::string, RawValues, std::less<>>;

// The registers `present` says are there, by name; views, whose values are
// their holders', left out.
RegisterValues ByName(const RegisterMap& map, const ValueArray& values,
                      const std::vector<bool>& present);
// Every register by name, but views.
RegisterValues ByName(const RegisterMap& map, const ValueArray& values);

// How a simulated device answers, wherever its values are kept: an input
// wired back reads its output, a view reads the register it views (a bit
// row its bit), and registers whose values no read-write row shares keep
// nothing.
RawValues SimulatedRead(const RegisterMap& map, const ValueArray& values, const Register& reg);
// Whether the write changes what the device holds at all.
bool ChangesState(const RegisterMap& map, const Register& reg, const RawValues& written);
// SIM_RESET (nonzero) puts back `defaults`; kept registers take the values
// (a bit row sets its bit of the register it views); anything else is a
// command the simulation ignores.
void SimulatedWrite(const RegisterMap& map, ValueArray& values, const ValueArray& defaults,
                    const Register& reg, const RawValues& written);

class MemoryRegisterStore final : public RegisterStore {
public:
    MemoryRegisterStore(const RegisterMap& map, ValueArray initial);
    RawValues Load(const Register& reg) const override;
    void Save(const Register& reg, const RawValues& values) override;

private:
    const RegisterMap& map_;
    const ValueArray initial_;
    ValueArray values_;
};

// Values held in memory only, starting from `initial`; serialNumber is
// unused (the signature is that of every store's maker).
std::unique_ptr<RegisterStore> MakeMemoryStore(int serialNumber, const RegisterMap& map,
                                               ValueArray initial);

}  // namespace corvane_sim
