#pragma once

#include "registers/Register.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane_sim {

// The raw values a register's device gives for "no value": a point it does
// not have, or cannot measure now. Compared as the type's bits (RawBits),
// but for the floating types' decimal marks, compared as numbers, and NaN,
// which stands for every NaN.
struct NoValueMarks {
    std::vector<std::uint64_t> bits;
    std::vector<double> numbers;
    bool nan = false;

    bool Empty() const { return bits.empty() && numbers.empty() && !nan; }
};

// The marks a no_value cell lists for a register of `type`, separated by
// spaces: whole numbers in decimal or, as the type's bits, in hexadecimal
// after 0x ("0x8000" is -32768 for INT16), any number for the floating
// types, NaN for them too; "none" for no marks at all. Or why not, in the
// words of a map's reasons.
std::variant<NoValueMarks, std::string> ParseNoValueMarks(DataType type, std::string_view text);

// SunSpec's "not implemented" value of each of its types as the map's type
// holds it: 0x8000 for INT16 (its scale factors among them), 0xFFFF for
// UINT16 (enum16 and bitfield16 too), 0x80000000, 0xFFFFFFFF, their 64-bit
// kin, NaN for the floats. SunSpec's counters (acc16, acc32, acc64) mark
// it 0, which only their rows can say.
NoValueMarks SunSpecMarks(DataType type);

// The register's marks: its no_value cell's, or, for a SunSpec row that
// leaves it empty, SunSpec's. The cell is one the map check passed.
NoValueMarks NoValueMarksOf(const Register& reg);

// Whether `raw`, as `reg` holds it, means "no value".
bool IsNoValue(const Register& reg, const RawValue& raw);

}  // namespace corvane_sim
