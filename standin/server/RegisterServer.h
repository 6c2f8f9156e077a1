#pragma once

#include "library/Library.h"
#include "registers/RegisterMap.h"

#include <cstdint>
#include <vector>

namespace corvane_sim {

// Modbus exception codes a server answers with.
enum ModbusException : int {
    kNoException = 0,
    kIllegalFunction = 1,
    kIllegalDataAddress = 2,
    kIllegalDataValue = 3,
    kDeviceFailure = 4,
};

// A simulated device's registers as holding registers, laid out as
// WireFormat.h describes, for a Modbus server to answer from. It reads and
// writes through the library, so the map's access rules, ranges and the
// device's register store apply as they do to a local caller.
class RegisterServer {
public:
    RegisterServer(Library& library, int handle, const RegisterMap& map);

    struct ReadResult {
        int exception = kNoException;
        std::vector<std::uint16_t> words;
    };
    // A read answers what the device holds now, whoever wrote it (a server
    // runs for long; the programs open the same device meanwhile). It may
    // start or end inside a register of two or more words.
    // Words of no register, or of a write-only one: illegal data address.
    ReadResult Read(int address, int count);

    // A write must cover whole registers (illegal data value if not), none
    // read-only or unmapped (illegal data address). Values out of range are
    // stored clipped, as a local write would store them; NaN is refused.
    int Write(int address, const std::vector<std::uint16_t>& words);

private:
    const Register* RegisterAt(int address) const;

    Library& library_;
    int handle_;
    const RegisterMap& map_;
};

}  // namespace corvane_sim
