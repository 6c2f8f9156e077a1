// Numbers as every part of the library reads them: from callers, map and
// state files, the command line and the environment.
#include "numbers/Numbers.h"
#include "numbers/Trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using namespace corvane_sim;

struct WholeCase {
    const char* text;
    Signs signs;
    std::optional<int> expected;
};

std::ostream& operator<<(std::ostream& os, const WholeCase& c)
{
    return os << '"' << c.text << "\" signs " << static_cast<int>(c.signs);
}

class WholeNumber : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumber, IsDigitsAfterOnlyTheSignsAllowed)
{
    EXPECT_EQ(ParseWhole<int>(GetParam().text, GetParam().signs), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Digits, WholeNumber,
    ::testing::Values(
        WholeCase{"0", Signs::None, 0}, WholeCase{"470010001", Signs::None, 470010001},
        WholeCase{"007", Signs::None, 7}, WholeCase{"2147483647", Signs::None, 2147483647},
        WholeCase{"2147483648", Signs::None, std::nullopt},
        WholeCase{"99999999999", Signs::None, std::nullopt},
        WholeCase{"", Signs::None, std::nullopt}, WholeCase{" 7", Signs::None, std::nullopt},
        WholeCase{"7 ", Signs::None, std::nullopt}, WholeCase{"7\n", Signs::None, std::nullopt},
        WholeCase{"7ms", Signs::None, std::nullopt}, WholeCase{"3e3", Signs::None, std::nullopt},
        WholeCase{"3000.0", Signs::None, std::nullopt},
        WholeCase{"0x10", Signs::None, std::nullopt},
        WholeCase{"\xd9\xa3", Signs::None, std::nullopt}));  // an Arabic-Indic 3

INSTANTIATE_TEST_SUITE_P(
    Signed, WholeNumber,
    ::testing::Values(
        WholeCase{"-1", Signs::None, std::nullopt}, WholeCase{"+1", Signs::None, std::nullopt},
        WholeCase{"-0", Signs::None, std::nullopt}, WholeCase{"-1", Signs::Minus, -1},
        WholeCase{"-2147483648", Signs::Minus, -2147483647 - 1},
        WholeCase{"-2147483649", Signs::Minus, std::nullopt},
        WholeCase{"+1", Signs::Minus, std::nullopt}, WholeCase{"--1", Signs::Minus, std::nullopt},
        WholeCase{"-", Signs::Minus, std::nullopt}, WholeCase{"- 1", Signs::Minus, std::nullopt},
        WholeCase{"+7", Signs::PlusOrMinus, 7}, WholeCase{"-7", Signs::PlusOrMinus, -7},
        WholeCase{"-0", Signs::PlusOrMinus, 0}, WholeCase{"+-7", Signs::PlusOrMinus, std::nullopt},
        WholeCase{"-+7", Signs::PlusOrMinus, std::nullopt},
        WholeCase{"++7", Signs::PlusOrMinus, std::nullopt},
        WholeCase{"+", Signs::PlusOrMinus, std::nullopt},
        WholeCase{"+ 7", Signs::PlusOrMinus, std::nullopt}));

TEST(WholeNumberOfType, FitsTheTypeAsked)
{
    EXPECT_EQ(ParseWhole<std::uint16_t>("65535"), 65535);
    EXPECT_EQ(ParseWhole<std::uint16_t>("65536"), std::nullopt);
    EXPECT_EQ(ParseWhole<std::uint16_t>("-1", Signs::Minus), std::nullopt);
    EXPECT_EQ(ParseWhole<long long>("99999999999"), 99999999999LL);
}

TEST(WholeNumberInRange, TakesTheBoundsAndNothingBeyond)
{
    EXPECT_EQ(ParseWholeIn("1", 1, 600000), 1);
    EXPECT_EQ(ParseWholeIn("600000", 1, 600000), 600000);
    EXPECT_EQ(ParseWholeIn("0", 1, 600000), std::nullopt);
    EXPECT_EQ(ParseWholeIn("600001", 1, 600000), std::nullopt);
    EXPECT_EQ(ParseWholeIn("-5", -10, 10, Signs::Minus), -5);
    EXPECT_EQ(ParseWholeIn("x", 1, 600000), std::nullopt);
}

struct DecimalCase {
    const char* text;
    std::optional<double> expected;
};

std::ostream& operator<<(std::ostream& os, const DecimalCase& c)
{
    return os << '"' << c.text << '"';
}

class DecimalNumber : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalNumber, IsAFiniteNumberAsTheCLocaleWritesIt)
{
    const auto value = ParseDecimal(GetParam().text);
    ASSERT_EQ(value.has_value(), GetParam().expected.has_value()) << value.value_or(0);
    if (value) {
        EXPECT_EQ(*value, *GetParam().expected);
        EXPECT_EQ(std::signbit(*value), std::signbit(*GetParam().expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalNumber,
    ::testing::Values(DecimalCase{"0", 0.0}, DecimalCase{"-0", -0.0}, DecimalCase{"1.5", 1.5},
                      DecimalCase{"-1.5", -1.5}, DecimalCase{".5", 0.5}, DecimalCase{"5.", 5.0},
                      DecimalCase{"2.5e-3", 2.5e-3}, DecimalCase{"1E3", 1000.0},
                      DecimalCase{"3.4028235e+38", 3.4028235e+38},
                      DecimalCase{"1.7976931348623157e308", 1.7976931348623157e308},
                      DecimalCase{"", std::nullopt}, DecimalCase{"+1", std::nullopt},
                      DecimalCase{" 1", std::nullopt}, DecimalCase{"1 ", std::nullopt},
                      DecimalCase{"1,5", std::nullopt}, DecimalCase{"1.5.2", std::nullopt},
                      DecimalCase{"0x10", std::nullopt}, DecimalCase{"e3", std::nullopt},
                      DecimalCase{"inf", std::nullopt}, DecimalCase{"-infinity", std::nullopt},
                      DecimalCase{"nan", std::nullopt}, DecimalCase{"1e400", std::nullopt},
                      DecimalCase{"-1e400", std::nullopt},
                      // Whole numbers short and long, both ways of reading them.
                      DecimalCase{"007", 7.0}, DecimalCase{"-1000", -1000.0},
                      DecimalCase{"999999999999999", 999999999999999.0},
                      DecimalCase{"9007199254740993", 9007199254740992.0},
                      DecimalCase{"-", std::nullopt}, DecimalCase{"--1", std::nullopt},
                      DecimalCase{"12a", std::nullopt}, DecimalCase{"123456789", 123456789.0},
                      DecimalCase{"-12345678", -12345678.0},
                      DecimalCase{"1234567890", 1234567890.0}, DecimalCase{"1-", std::nullopt},
                      // Short fractions, read without from_chars, and longer ones with it.
                      DecimalCase{"0.1", 0.1}, DecimalCase{"-0.01", -0.01},
                      DecimalCase{"-0.0", -0.0}, DecimalCase{"007.250", 7.25},
                      DecimalCase{"99999999.9999999", 99999999.9999999},
                      DecimalCase{"0.00000000000001", 1e-14},
                      DecimalCase{"1234567890.1234567", 1234567890.1234567},
                      DecimalCase{"0.3000000000000000166", 0.3000000000000000166},
                      DecimalCase{"-.5", -0.5}, DecimalCase{".", std::nullopt},
                      DecimalCase{"1..5", std::nullopt}, DecimalCase{"1.5-", std::nullopt}));

TEST(Trim, TakesSpacesAndTabsOffBothEndsOnly)
{
    EXPECT_EQ(Trim(" \tCVM_OpenS = 5\t "), "CVM_OpenS = 5");
    EXPECT_EQ(Trim("plain"), "plain");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim("a\t"), "a");
    EXPECT_EQ(Trim(" a b"), "a b");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim(""), "");
    EXPECT_EQ(Trim("\nline\r"), "\nline\r") << "only spaces and tabs";
}

}  // namespace
