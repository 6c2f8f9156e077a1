#pragma once

#include "registers/DataType.h"

#include <optional>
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

// A value of a map's row as the type holds it: FLOAT32 at single precision
// (past the largest FLOAT32, infinity, which no range holds), integers
// without a negative zero.
constexpr double HeldAs(DataType type, double value)
{
    if (type == DataType::Float32) {
        return ToFloat32(value);
    }
    return value == 0 ? 0.0 : value;
}

// The register a map's row describes, its empty cells (nullopt) taking their
// meaning here: min and max the type's whole range, the default zero or the
// bound nearest to it, one value, high word first. A constant expression, so
// the table compiled in is made from its rows as a map file's are.
constexpr Register RegisterOfRow(std::string_view name, int address, DataType type, Access access,
                                 std::optional<double> min, std::optional<double> max,
                                 std::optional<double> defaultValue, std::string_view unit,
                                 std::optional<int> count, std::optional<WordOrder> wordOrder)
{
    const ValueRange range = TypeRange(type);
    Register reg;
    reg.name = name;
    reg.address = address;
    reg.type = type;
    reg.access = access;
    reg.min = min ? HeldAs(type, *min) : range.min;
    reg.max = max ? HeldAs(type, *max) : range.max;
    // Zero when the range holds it: what a device that was never written reads.
    const double zeroOrNearest = reg.min > 0 ? reg.min : (reg.max < 0 ? reg.max : 0.0);
    reg.defaultValue = defaultValue ? HeldAs(type, *defaultValue) : zeroOrNearest;
    reg.unit = unit;
    reg.count = count.value_or(1);
    reg.wordOrder = wordOrder.value_or(WordOrder::HighFirst);
    return reg;
}

}  // namespace corvane_sim
