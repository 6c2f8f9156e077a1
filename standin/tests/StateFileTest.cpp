#include "StateFile.h"

#include "DeviceIdentity.h"
#include "DeviceTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace corvane_sim;

const SimDevice& Osprey()
{
    return SimulatedDevices().at(0);
}

RegisterValues StoredOnly(const RegisterValues& values)
{
    RegisterValues stored;
    for (const auto& reg : StandardRegisterMap().Registers()) {
        if (reg.Stored()) {
            stored[reg.name] = values.at(reg.name);
        }
    }
    return stored;
}

std::string Checksummed(const std::string& body)
{
    return WithChecksum(body);
}

TEST(StateFile, ReadsBackEveryStoredValueExactly)
{
    RegisterValues values = InitialValues(Osprey(), StandardRegisterMap());
    values["SETPOINT"] = {static_cast<double>(0.1f)};
    values["DAC1"] = {4.75};
    values["SCRATCH0"] = {-static_cast<double>(std::numeric_limits<float>::max())};
    values["SCRATCH15"] = {static_cast<double>(1e-30f)};
    values["TEST_INT32"] = {-2147483648.0};
    values["TEST_UINT16"] = {65535};

    const std::string text = FormatState(Osprey().serialNumber, StandardRegisterMap(), values);
    const auto parsed = ParseState(text, Osprey().serialNumber, StandardRegisterMap());
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, StoredOnly(values));
}

TEST(StateFile, HoldsOnlyWhatWritesCanChange)
{
    RegisterValues values = InitialValues(Osprey(), StandardRegisterMap());
    values["SETPOINT"] = {2.5};
    const std::string text = FormatState(Osprey().serialNumber, StandardRegisterMap(), values);
    EXPECT_EQ(text.rfind("corvane-sim-state 1\ndevice 470010001\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nSETPOINT 2.5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SERIAL_NUMBER"), std::string::npos) << text;
    EXPECT_EQ(text.find("AIN0"), std::string::npos) << text;
    EXPECT_EQ(text.find("SIM_RESET"), std::string::npos) << text;
}

TEST(StateFile, AnyCutIsDetected)
{
    const std::string text = FormatState(Osprey().serialNumber, StandardRegisterMap(),
                                         InitialValues(Osprey(), StandardRegisterMap()));
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_FALSE(
            ParseState(text.substr(0, length), Osprey().serialNumber, StandardRegisterMap()))
            << "cut at " << length;
    }
}

TEST(StateFile, RegistersMissingFromTheFileAreLeftOut)
{
    const auto parsed = ParseState(
        Checksummed("corvane-sim-state 1\ndevice 470010001\nSETPOINT 2.5\nGONE_REGISTER 1 2\n"),
        Osprey().serialNumber, StandardRegisterMap());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (RegisterValues{{"SETPOINT", {2.5}}}));
}

struct BadText {
    const char* label;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const BadText& c)
{
    return os << c.label;
}

class RefusedState : public ::testing::TestWithParam<BadText> {};

TEST_P(RefusedState, IsNotTakenForState)
{
    EXPECT_FALSE(ParseState(GetParam().text, Osprey().serialNumber, StandardRegisterMap()));
}

const std::string kHead = "corvane-sim-state 1\ndevice 470010001\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedState,
    ::testing::Values(
        BadText{"empty", ""},
        BadText{"garbage",
                "\x7f"
                "ELF\x02\x01\x01 binary junk\n"},
        BadText{"only_a_newline", "\n"},
        BadText{"no_final_newline",
                [] {
                    std::string t = Checksummed(kHead + "SETPOINT 2.5\n");
                    t.pop_back();
                    return t;
                }()},
        BadText{"wrong_magic", Checksummed("corvane-sim-stat 1\ndevice 470010001\n")},
        BadText{"wrong_version", Checksummed("corvane-sim-state 2\ndevice 470010001\n")},
        BadText{"other_device", Checksummed("corvane-sim-state 1\ndevice 470040004\n")},
        BadText{"bad_checksum",
                "corvane-sim-state 1\ndevice 470010001\nchecksum 0123456789abcdef\n"},
        BadText{"changed_after_checksum",
                [] {
                    std::string t = Checksummed(kHead + "SETPOINT 2.5\n");
                    t[t.find("2.5")] = '3';
                    return t;
                }()},
        BadText{"text_after_checksum", Checksummed(kHead) + "SETPOINT 1\n"},
        BadText{"windows_line_ends", Checksummed("corvane-sim-state 1\r\ndevice 470010001\r\n")},
        BadText{"huge_number", Checksummed(kHead + "SETPOINT 1e999\n")},
        BadText{"huge_integer", Checksummed(kHead + "TEST_INT32 99999999999999999999\n")},
        BadText{"beyond_range", Checksummed(kHead + "DAC0 7\n")},
        BadText{"not_whole_for_integer", Checksummed(kHead + "TEST_UINT16 2.5\n")},
        BadText{"more_than_float32_precision", Checksummed(kHead + "SETPOINT 0.1\n")},
        BadText{"not_a_number", Checksummed(kHead + "SETPOINT nan\n")},
        BadText{"infinite", Checksummed(kHead + "SCRATCH0 inf\n")},
        BadText{"trailing_junk", Checksummed(kHead + "SETPOINT 2.5x\n")},
        BadText{"two_spaces", Checksummed(kHead + "SETPOINT  2.5\n")},
        BadText{"no_value", Checksummed(kHead + "SETPOINT\n")},
        BadText{"two_values", Checksummed(kHead + "SETPOINT 1 2\n")},
        BadText{"trailing_space", Checksummed(kHead + "SETPOINT 1 \n")},
        BadText{"twice", Checksummed(kHead + "SETPOINT 1\nSETPOINT 2\n")},
        BadText{"empty_line", Checksummed(kHead + "\n")},
        BadText{"leading_plus", Checksummed(kHead + "SETPOINT +1\n")}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

using namespace corvane_sim;

// Files written before integers lost their negative zero may hold one.
TEST(StateFile, AnIntegersNegativeZeroReadsAsZero)
{
    const std::string kHead = "corvane-sim-state 1\ndevice 470010001\n";
    const auto parsed = ParseState(WithChecksum(kHead + "TEST_UINT16 -0\nTEST_INT32 -0\n"),
                                   470010001, StandardRegisterMap());
    ASSERT_TRUE(parsed);
    for (const char* name : {"TEST_UINT16", "TEST_INT32"}) {
        ASSERT_EQ(parsed->at(name).size(), 1u) << name;
        EXPECT_EQ(parsed->at(name)[0], 0.0) << name;
        EXPECT_FALSE(std::signbit(parsed->at(name)[0])) << name;
    }
}

}  // namespace
