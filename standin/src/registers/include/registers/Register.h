#pragma once

#include "registers/DataType.h"

#include <string_view>

namespace corvane_sim {

enum class Access {
    Read,
    Write,
    ReadWrite
};

inline constexpr Named<Access> kAccessNames[] = {
    {"read", Access::Read},
    {"write", Access::Write},
    {"read-write", Access::ReadWrite},
};

// One register of a device's map. Its text is viewed, not owned: the
// literals of a table compiled in, or the text of the map file it was read
// from, which its RegisterMap keeps.
struct Register {
    std::string_view name;
    int address = 0;  // first 16-bit word
    DataType type = DataType::UInt16;
    Access access = Access::Read;
    double min = 0;
    double max = 0;
    double defaultValue = 0;  // devices may report their own (see DeviceIdentity)
    std::string_view unit;    // for the reader of a map; the tools show it nowhere
    int count = 1;            // values held; more than one only for BYTE arrays
    // A read-only input wired back to this output register: reads give the
    // output's value, as on a loopback cable.
    std::string_view loopbackOf = {};
    // Writing a nonzero value puts every register of the device back to its
    // default. Nothing is kept.
    bool resetsDevice = false;
    // Which word of a 32-bit value a network device puts first.
    WordOrder wordOrder = WordOrder::HighFirst;

    constexpr bool Readable() const { return access != Access::Write; }
    constexpr bool Writable() const { return access != Access::Read; }
    // Address words the register spans.
    constexpr int Words() const { return (count * ValueBytes(type) + 1) / 2; }
    // Holds what was last written: the state a device keeps.
    constexpr bool Stored() const { return access == Access::ReadWrite; }
};

}  // namespace corvane_sim
