#pragma once

#include "registers/DataType.h"

#include <cstddef>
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
    // Which word of a 32-bit value a network device puts first.
    WordOrder wordOrder = WordOrder::HighFirst;

    bool Readable() const { return access != Access::Write; }
    bool Writable() const { return access != Access::Read; }
    // Address words the register spans.
    int Words() const { return (count * ValueBytes(type) + 1) / 2; }
    // Holds what was last written: the state a device keeps.
    bool Stored() const { return access == Access::ReadWrite; }
};

// A row of a table compiled in: a Register's fields, without allocation.
struct RegisterRow {
    std::string_view name;
    int address;
    DataType type;
    Access access;
    double min;
    double max;
    double defaultValue;
    std::string_view unit;
    int count = 1;
    std::string_view loopbackOf = {};
    bool resetsDevice = false;
};

class RegisterMap {
public:
    // Throws std::invalid_argument on duplicate names, overlapping addresses,
    // a register of no values or a loopback to no stored register: a map
    // read at run time, or a broken one, is caught here.
    // `stateTag` names the state files of a map read from a file (see
    // StateTag()).
    explicit RegisterMap(std::vector<Register> registers, std::string stateTag = {});
    // A table compiled in, taken without the checks above: the map's tests
    // make them once, rather than every start.
    template <std::size_t N>
    static RegisterMap UncheckedFromTable(const RegisterRow (&rows)[N])
    {
        return RegisterMap(rows, N);
    }

    const Register* FindByName(std::string_view name) const;
    // The register that starts at this address, if any.
    const Register* FindByAddress(int address) const;
    const std::vector<Register>& Registers() const { return registers_; }

    // A device's values lie in one array, each register's count of them in
    // map order from FirstValue(reg); `reg` must be one of this map's.
    std::size_t FirstValue(const Register& reg) const
    {
        return firstValue_[static_cast<std::size_t>(&reg - registers_.data())];
    }
    std::size_t ValueCount() const { return valueCount_; }

    // Empty for the built-in map. A map read from a file has a fingerprint
    // of its stored registers here: its devices keep their values in state
    // files of their own, and their registers are plain (no identity values).
    const std::string& StateTag() const { return stateTag_; }

private:
    RegisterMap(const RegisterRow* rows, std::size_t count);
    // Where each register's values start.
    void LayOutValues();

    std::vector<Register> registers_;
    std::vector<std::size_t> firstValue_;
    std::size_t valueCount_ = 0;
    std::string stateTag_;
};

// Every value of a device, laid out by its map (RegisterMap::FirstValue).
using ValueArray = std::vector<double>;

// Registers every simulated device has.
const RegisterMap& StandardRegisterMap();

}  // namespace corvane_sim
