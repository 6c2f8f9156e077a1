#pragma once

#include "DataType.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

enum class Access {
    Read,
    Write,
    ReadWrite
};

struct Register {
    std::string name;
    int address;  // first 16-bit word
    DataType type;
    Access access;
    double min;
    double max;
    double defaultValue;  // devices may report their own (see DeviceIdentity)
    std::string unit;
    int count = 1;  // values held; more than one only for BYTE arrays
    // A read-only input wired back to this output register: reads give the
    // output's value, as on a loopback cable.
    std::string loopbackOf = {};
    // Writing a nonzero value puts every register of the device back to its
    // default. Nothing is kept.
    bool resetsDevice = false;

    bool Readable() const { return access != Access::Write; }
    bool Writable() const { return access != Access::Read; }
    // Address words the register spans.
    int Words() const { return (count * ValueBytes(type) + 1) / 2; }
    // Holds what was last written: the state a device keeps.
    bool Stored() const { return access == Access::ReadWrite; }
};

class RegisterMap {
public:
    // Throws std::invalid_argument on duplicate names, overlapping addresses
    // or a loopback to no stored register: a broken map is a programming
    // error, caught at first use.
    explicit RegisterMap(std::vector<Register> registers);

    const Register* FindByName(std::string_view name) const;
    // The register that starts at this address, if any.
    const Register* FindByAddress(int address) const;
    const std::vector<Register>& Registers() const { return registers_; }

private:
    std::vector<Register> registers_;
};

// Registers every simulated device has.
const RegisterMap& StandardRegisterMap();

}  // namespace corvane_sim
