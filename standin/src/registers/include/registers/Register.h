#pragma once

#include "registers/DataType.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace corvane_sim {

enum class Access : std::uint8_t {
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
//
// A register's value is what its raw value on the device means:
// raw × scale + offset, where the scale is `scale`, or 10 to the power of
// the value of the register ScaleRegister() names when that is set. Stores
// (simulated, a state file, a network device) keep raw values; min, max and
// the default are in the value's units.
struct Register {
    static constexpr int kWholeRegister = -1;
    // A bit no register has: what a map's row whose bit cell is no whole
    // number holds, for the check to refuse.
    static constexpr int kNoSuchBit = -2;

    constexpr Register() = default;
    // The fields every map gives, in the order its columns come.
    constexpr Register(std::string_view name, int address, DataType type, Access access, double min,
                       double max, double defaultValue, int count = 1)
        : name(name),
          address(address),
          type(type),
          access(access),
          min(min),
          max(max),
          defaultValue(defaultValue),
          count(count)
    {
    }

    std::string_view name;
    int address = 0;  // first 16-bit word, or the coil's or discrete input's number, from 0
    DataType type = DataType::UInt16;
    Access access = Access::Read;
    double min = 0;
    double max = 0;
    double defaultValue = 0;  // devices may report their own (see DeviceIdentity)
    int count = 1;            // values held; more than one only for BYTE arrays
    RegisterKind kind = RegisterKind::Holding;
    // How a value of more than one byte lies in its words on the wire.
    ByteOrder byteOrder = ByteOrder::ABCD;
    double scale = 1;
    double offset = 0;
    // One bit (0 to 15) of the 16-bit holding or input register at the
    // address, or kWholeRegister.
    int bit = kWholeRegister;
    // Empty: single for one register or coil, multiple for more.
    std::optional<WriteFunction> writeFunction = std::nullopt;
    // Writing a nonzero value puts every register of the device back to its
    // default. Nothing is kept.
    bool resetsDevice = false;
    // The SunSpec model the row lies in, by its ID, and which of the
    // device's models of that ID (from 1); kNoModel: the row is at a fixed
    // address. A SunSpec row's address is its offset within the model, as
    // SunSpec's tables number it (0 the model's ID, 1 its length).
    static constexpr int kNoModel = 0;
    int sunspecModel = kNoModel;
    int sunspecInstance = 1;

    // The register holding a power of ten to scale by, instead of `scale`;
    // empty for none.
    constexpr std::string_view ScaleRegister() const { return scaleRegister_; }
    constexpr void SetScaleRegister(std::string_view name) { scaleRegister_ = name; }
    // A read-only input wired back to this output register: reads give the
    // output's value, as on a loopback cable. Empty for none.
    constexpr std::string_view LoopbackOf() const { return loopbackOf_; }
    constexpr void SetLoopbackOf(std::string_view output) { loopbackOf_ = output; }
    // The raw values that mean "no value", as the map's no_value cell lists
    // them (NoValueMarks reads it); empty for none, or for a SunSpec row,
    // SunSpec's own for its type.
    constexpr std::string_view NoValue() const { return noValue_; }
    constexpr void SetNoValue(std::string_view markers) { noValue_ = markers; }
    // For people, as the map gives them; empty for none.
    constexpr std::string_view Unit() const { return unit_; }
    constexpr void SetUnit(std::string_view unit) { unit_ = unit; }
    constexpr std::string_view Description() const { return description_; }
    constexpr void SetDescription(std::string_view text) { description_ = text; }

    constexpr bool Readable() const { return access != Access::Write; }
    // Input registers and discrete inputs are read-only whatever a map says.
    constexpr bool Writable() const { return access != Access::Read && !IsReadOnlyKind(kind); }
    // Addresses the register spans: 16-bit words, or bits for coils and
    // discrete inputs. A bit row spans the one word it is a bit of.
    constexpr int Words() const
    {
        return IsBitKind(kind) || IsBit() ? 1 : (count * ValueBytes(type) + 1) / 2;
    }
    // Holds what was last written: the state a device keeps.
    constexpr bool Stored() const { return access == Access::ReadWrite; }
    constexpr bool IsBit() const { return bit != kWholeRegister; }
    constexpr bool InSunSpecModel() const { return sunspecModel != kNoModel; }
    // Whether its value differs from its raw value.
    constexpr bool Scaled() const { return scale != 1 || offset != 0 || !scaleRegister_.empty(); }
    // The function a write of it goes out as.
    constexpr WriteFunction WriteFunctionUsed() const
    {
        return writeFunction.value_or(Words() == 1 ? WriteFunction::Single
                                                   : WriteFunction::Multiple);
    }

private:
    std::string_view scaleRegister_;
    std::string_view loopbackOf_;
    std::string_view noValue_;
    std::string_view unit_;
    std::string_view description_;
};

// A value of a map's row as the type holds it: FLOAT32 at single precision
// (past the largest FLOAT32, infinity, which no range holds), FLOAT64 as
// it is, integers without a negative zero.
constexpr double HeldAs(DataType type, double value)
{
    switch (type) {
    case DataType::Float32: return ToFloat32(value);
    case DataType::Float64: return value;
    default: return value == 0 ? 0.0 : value;
    }
}

// The cells of a map's row, read: nullopt (or empty text) where the cell
// is empty or its column left out.
struct RowCells {
    std::string_view name;
    RegisterKind kind = RegisterKind::Holding;
    int address = 0;
    std::optional<DataType> type;
    Access access = Access::Read;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> defaultValue;
    std::optional<int> count;
    std::optional<ByteOrder> byteOrder;
    std::optional<double> scale;
    std::string_view scaleRegister;
    std::optional<double> offset;
    std::optional<int> bit;
    std::optional<WriteFunction> writeFunction;
    std::string_view noValue;
    std::optional<int> sunspecModel;
    std::optional<int> sunspecInstance;
    std::string_view unit;
    std::string_view description;
};

// The values the raw values of the type give, lowest first: the type's
// range scaled, or every value when a device-held power of ten scales it.
constexpr ValueRange ScaledRange(DataType type, double scale, double offset, bool scaledByRegister)
{
    const ValueRange raw = TypeRange(type);
    if (scaledByRegister) {
        return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    }
    if (scale == 1 && offset == 0) {
        return raw;
    }
    const double a = raw.min * scale + offset;
    const double b = raw.max * scale + offset;
    return a <= b ? ValueRange{a, b} : ValueRange{b, a};
}

// The register a map's row describes, its empty cells taking their meaning
// here: BOOL for coils, discrete inputs and bits, min and max the whole
// range of the type's values, the default zero or the bound nearest to it,
// one value, ABCD, no scaling, the whole register, no "no value" marker, a
// fixed address (the first instance of a model named). A constant expression,
// so the table compiled in is made from its rows as a map file's are.
constexpr Register RegisterOfRow(const RowCells& row)
{
    Register reg;
    reg.name = row.name;
    reg.kind = row.kind;
    reg.address = row.address;
    reg.bit = row.bit.value_or(Register::kWholeRegister);
    const bool boolByDefault = IsBitKind(row.kind) || row.bit.has_value();
    reg.type = row.type.value_or(boolByDefault ? DataType::Bool : DataType::UInt16);
    reg.access = row.access;
    reg.scale = row.scale.value_or(1);
    reg.offset = row.offset.value_or(0);
    reg.SetScaleRegister(row.scaleRegister);
    // Bounds and defaults in raw units are held as the type holds them;
    // scaled ones are the user's numbers.
    const bool scaled = reg.Scaled();
    const auto held = [&](double value) { return scaled ? value : HeldAs(reg.type, value); };
    const ValueRange range =
        ScaledRange(reg.type, reg.scale, reg.offset, !row.scaleRegister.empty());
    reg.min = row.min ? held(*row.min) : range.min;
    reg.max = row.max ? held(*row.max) : range.max;
    // Zero when the range holds it: what a device that was never written reads.
    const double zeroOrNearest = reg.min > 0 ? reg.min : (reg.max < 0 ? reg.max : 0.0);
    reg.defaultValue = row.defaultValue ? held(*row.defaultValue) : zeroOrNearest;
    reg.count = row.count.value_or(1);
    reg.byteOrder = row.byteOrder.value_or(ByteOrder::ABCD);
    reg.writeFunction = row.writeFunction;
    reg.SetNoValue(row.noValue);
    reg.sunspecModel = row.sunspecModel.value_or(Register::kNoModel);
    reg.sunspecInstance = row.sunspecInstance.value_or(1);
    reg.SetUnit(row.unit);
    reg.SetDescription(row.description);
    return reg;
}

}  // namespace corvane_sim
