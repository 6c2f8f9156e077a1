#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane_sim {

// One raw value as a device holds it. A double holds every whole number
// only up to 2^53: those of the 64-bit integer types past it are kept as
// whole numbers, so that what a client wrote reads back bit for bit. Every
// other value is a double.
class RawValue {
public:
    constexpr RawValue() = default;
    // Implicit: nearly every raw value is a double.
    constexpr RawValue(double number) : number_(number) {}

    // A whole number, held as a double where one holds it exactly.
    static RawValue Whole(std::int64_t whole);
    static RawValue Whole(std::uint64_t whole);

    // The nearest double: exact but for whole numbers past 2^53.
    constexpr double Number() const { return number_; }
    // Whether this is a whole number no double holds.
    constexpr bool IsBeyondDouble() const { return kind_ != Kind::Number; }

    // As a 64-bit integer type holds it: toward zero, saturated at the
    // type's limits (NaN as 0).
    std::int64_t ToInt64() const;
    std::uint64_t ToUInt64() const;

    // Below (-1), at (0) or above (1) `bound`, compared exactly; 0 for NaN.
    int CompareTo(double bound) const;

    // The same number exactly (0 and -0 alike, as doubles compare).
    friend bool operator==(const RawValue& a, const RawValue& b)
    {
        return a.kind_ == b.kind_ &&
               (a.kind_ == Kind::Number ? a.number_ == b.number_ : a.whole_ == b.whole_);
    }
    friend bool operator!=(const RawValue& a, const RawValue& b) { return !(a == b); }

private:
    // Beyond a double, negative numbers are Signed and all others Unsigned,
    // so that each number has one form.
    enum class Kind : std::uint8_t {
        Number,
        Signed,
        Unsigned
    };
    double number_ = 0;
    std::uint64_t whole_ = 0;  // an int64's bits, for Signed
    Kind kind_ = Kind::Number;
};

using RawValues = std::vector<RawValue>;

// The shortest text that reads back as the same value: a double's, or the
// whole number's digits. Writes at most kLongestRawText characters from
// `first`, and returns where it stopped.
inline constexpr std::size_t kLongestRawText = 24;
char* PrintRaw(char* first, const RawValue& value);
std::ostream& operator<<(std::ostream& out, const RawValue& value);

// The value PrintRaw's text (or any decimal number, as ParseDecimal reads
// one) stands for; whole numbers past 2^53 exactly.
std::optional<RawValue> ParseRaw(std::string_view text);

}  // namespace corvane_sim
