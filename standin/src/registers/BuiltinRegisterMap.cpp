// The built-in map: the rows of standin/maps/corvane-builtin.csv as the map
// reader reads them, in a constant table (BuiltinMapRows.inc), and what its
// simulated devices do beyond keeping values, which a map file cannot say.
#include "registers/RegisterMap.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace corvane_sim {

namespace {

// The rows name kinds, types, accesses and orders as map files do: a name
// these tables lack stops the build.
constexpr DataType TypeNamed(std::string_view name)
{
    return ValueNamed(kDataTypeNames, name).value();
}
constexpr Access AccessNamed(std::string_view name)
{
    return ValueNamed(kAccessNames, name).value();
}
constexpr ByteOrder ByteOrderNamed(std::string_view name)
{
    return ValueNamed(kByteOrderNames, name).value();
}
constexpr RegisterKind KindNamed(std::string_view name)
{
    return ValueNamed(kRegisterKindNames, name).value();
}
// Unused while no row of the file has a write_function.
[[maybe_unused]] constexpr WriteFunction WriteFunctionNamed(std::string_view name)
{
    return ValueNamed(kWriteFunctionNames, name).value();
}
[[maybe_unused]] constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A register as the map reader made it of its row.
constexpr Register BuiltinRow(std::string_view name, RegisterKind kind, int address, DataType type,
                              Access access, double min, double max, double defaultValue, int count,
                              ByteOrder order, double scale, double offset,
                              std::string_view scaleRegister, int bit,
                              std::optional<WriteFunction> writeFunction, std::string_view unit)
{
    Register reg(name, address, type, access, min, max, defaultValue, count);
    reg.kind = kind;
    reg.byteOrder = order;
    reg.scale = scale;
    reg.offset = offset;
    reg.SetScaleRegister(scaleRegister);
    reg.bit = bit;
    reg.writeFunction = writeFunction;
    reg.SetUnit(unit);
    return reg;
}

struct CsvRow {
    int line;
    Register reg;
};

#include "BuiltinMapRows.inc"

constexpr std::size_t kRegisters = std::size(kCsvRows);

// Inputs wired back to outputs, as on a loopback cable.
struct Loopback {
    std::string_view input;
    std::string_view output;
};
constexpr Loopback kLoopbacks[] = {{"AIN0", "DAC0"}, {"AIN1", "DAC1"}};
// Registers whose nonzero write puts the device back to its defaults.
constexpr std::string_view kResets[] = {"SIM_RESET"};
// What a device reports about itself (its serial number, addresses, ...) is
// set per device by name, in DeviceIdentity.cpp.

constexpr std::size_t RowNamed(std::string_view name)
{
    for (std::size_t i = 0; i < kRegisters; ++i) {
        if (kCsvRows[i].reg.name == name) {
            return i;
        }
    }
    // Reached while compiling, this stops the build: a behaviour is given to
    // a register the file does not have.
    throw std::logic_error("no such register in the built-in map");
}

constexpr std::array<Register, kRegisters> BuiltinRegisters()
{
    std::array<Register, kRegisters> registers{};
    for (std::size_t i = 0; i < kRegisters; ++i) {
        registers[i] = kCsvRows[i].reg;
    }
    for (const auto& loopback : kLoopbacks) {
        registers[RowNamed(loopback.input)].SetLoopbackOf(loopback.output);
    }
    for (const auto name : kResets) {
        registers[RowNamed(name)].resetsDevice = true;
    }
    return registers;
}

constexpr std::array<int, kRegisters> BuiltinLines()
{
    std::array<int, kRegisters> lines{};
    for (std::size_t i = 0; i < kRegisters; ++i) {
        lines[i] = kCsvRows[i].line;
    }
    return lines;
}

constexpr std::array<Register, kRegisters> kBuiltinRegisters = BuiltinRegisters();
constexpr std::array<int, kRegisters> kBuiltinLines = BuiltinLines();

}  // namespace

const RegisterMap& StandardRegisterMap()
{
    static const RegisterMap map(RegisterList(kBuiltinRegisters.data(), kBuiltinRegisters.size()));
    return map;
}

const int* StandardRegisterLines()
{
    return kBuiltinLines.data();
}

}  // namespace corvane_sim
