#include "registers/RawValue.h"

#include "numbers/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace corvane_sim {

namespace {

constexpr double kTwoTo63 = 0x1p63;
constexpr double kTwoTo64 = 0x1p64;

}  // namespace

RawValue RawValue::Whole(std::int64_t whole)
{
    if (whole >= 0) {
        return Whole(static_cast<std::uint64_t>(whole));
    }
    const auto number = static_cast<double>(whole);
    // -2^63 itself is a double; every other number this converts back from is exact.
    if (number == -kTwoTo63 ? whole == std::numeric_limits<std::int64_t>::min()
                            : static_cast<std::int64_t>(number) == whole) {
        return RawValue(number);
    }
    RawValue value(number);
    value.whole_ = static_cast<std::uint64_t>(whole);
    value.kind_ = Kind::Signed;
    return value;
}

RawValue RawValue::Whole(std::uint64_t whole)
{
    const auto number = static_cast<double>(whole);
    if (number < kTwoTo64 && static_cast<std::uint64_t>(number) == whole) {
        return RawValue(number);
    }
    RawValue value(number);
    value.whole_ = whole;
    value.kind_ = Kind::Unsigned;
    return value;
}

std::int64_t RawValue::ToInt64() const
{
    switch (kind_) {
    case Kind::Signed: return static_cast<std::int64_t>(whole_);
    case Kind::Unsigned:
        return whole_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(whole_);
    case Kind::Number: break;
    }
    if (std::isnan(number_)) {
        return 0;
    }
    if (number_ >= kTwoTo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (number_ <= -kTwoTo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(number_);
}

std::uint64_t RawValue::ToUInt64() const
{
    switch (kind_) {
    case Kind::Signed: return 0;  // every Signed value is negative
    case Kind::Unsigned: return whole_;
    case Kind::Number: break;
    }
    if (!(number_ > 0)) {
        return 0;
    }
    if (number_ >= kTwoTo64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(number_);
}

int RawValue::CompareTo(double bound) const
{
    if (std::isnan(bound) || std::isnan(number_)) {
        return 0;
    }
    if (kind_ == Kind::Number || std::isinf(bound)) {
        return number_ < bound ? -1 : (number_ > bound ? 1 : 0);
    }
    // Past 2^53 every double is whole, so a bound nearer zero than that is
    // passed by this value's magnitude, and one farther is a whole number.
    if (kind_ == Kind::Unsigned) {
        if (bound >= kTwoTo64) {
            return -1;
        }
        if (bound < 0x1p53) {
            return 1;
        }
        const auto other = static_cast<std::uint64_t>(bound);
        return whole_ < other ? -1 : (whole_ > other ? 1 : 0);
    }
    if (bound < -kTwoTo63) {
        return 1;
    }
    if (bound > -0x1p53) {
        return -1;
    }
    const auto self = static_cast<std::int64_t>(whole_);
    const auto other = static_cast<std::int64_t>(bound);
    return self < other ? -1 : (self > other ? 1 : 0);
}

char* PrintRaw(char* first, const RawValue& value)
{
    char* const last = first + kLongestRawText;
    if (!value.IsBeyondDouble()) {
        return std::to_chars(first, last, value.Number()).ptr;
    }
    if (value.Number() < 0) {
        return std::to_chars(first, last, value.ToInt64()).ptr;
    }
    return std::to_chars(first, last, value.ToUInt64()).ptr;
}

std::ostream& operator<<(std::ostream& out, const RawValue& value)
{
    char buffer[kLongestRawText];
    return out.write(buffer, PrintRaw(buffer, value) - buffer);
}

std::optional<RawValue> ParseRaw(std::string_view text)
{
    const auto number = ParseDecimal(text);
    if (!number) {
        return std::nullopt;
    }
    // Only past 2^53 can digits say more than the double does.
    if (std::fabs(*number) >= 0x1p53) {
        if (const auto whole = ParseWhole<std::int64_t>(text, Signs::Minus)) {
            return RawValue::Whole(*whole);
        }
        if (const auto whole = ParseWhole<std::uint64_t>(text)) {
            return RawValue::Whole(*whole);
        }
    }
    return RawValue(*number);
}

}  // namespace corvane_sim
