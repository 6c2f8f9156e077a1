#include "StateFile.h"

#include "DeviceIdentity.h"
#include "DeviceTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace corvane_sim;

const SimDevice& osprey() { return simulatedDevices().at(0); }

RegisterValues storedOnly(const RegisterValues& values) {
    RegisterValues stored;
    for (const auto& reg : standardRegisterMap().registers()) {
        if (reg.stored()) {
            stored[reg.name] = values.at(reg.name);
        }
    }
    return stored;
}

std::string checksummed(const std::string& body) { return withChecksum(body); }

TEST(StateFile, ReadsBackEveryStoredValueExactly) {
    RegisterValues values = initialValues(osprey(), standardRegisterMap());
    values["SETPOINT"] = {static_cast<double>(0.1f)};
    values["DAC1"] = {4.75};
    values["SCRATCH0"] = {-static_cast<double>(std::numeric_limits<float>::max())};
    values["SCRATCH15"] = {static_cast<double>(1e-30f)};
    values["TEST_INT32"] = {-2147483648.0};
    values["TEST_UINT16"] = {65535};

    const std::string text = formatState(osprey().serialNumber, standardRegisterMap(), values);
    const auto parsed = parseState(text, osprey().serialNumber, standardRegisterMap());
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, storedOnly(values));
}

TEST(StateFile, HoldsOnlyWhatWritesCanChange) {
    RegisterValues values = initialValues(osprey(), standardRegisterMap());
    values["SETPOINT"] = {2.5};
    const std::string text = formatState(osprey().serialNumber, standardRegisterMap(), values);
    EXPECT_EQ(text.rfind("corvane-sim-state 1\ndevice 470010001\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nSETPOINT 2.5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("SERIAL_NUMBER"), std::string::npos) << text;
    EXPECT_EQ(text.find("AIN0"), std::string::npos) << text;
    EXPECT_EQ(text.find("SIM_RESET"), std::string::npos) << text;
}

TEST(StateFile, AnyCutIsDetected) {
    const std::string text = formatState(osprey().serialNumber, standardRegisterMap(),
                                         initialValues(osprey(), standardRegisterMap()));
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_FALSE(parseState(text.substr(0, length), osprey().serialNumber,
                                standardRegisterMap()))
            << "cut at " << length;
    }
}

TEST(StateFile, RegistersMissingFromTheFileAreLeftOut) {
    const auto parsed = parseState(
        checksummed("corvane-sim-state 1\ndevice 470010001\nSETPOINT 2.5\nGONE_REGISTER 1 2\n"),
        osprey().serialNumber, standardRegisterMap());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (RegisterValues{{"SETPOINT", {2.5}}}));
}

struct BadText {
    const char* label;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const BadText& c) { return os << c.label; }

class RefusedState : public ::testing::TestWithParam<BadText> {};

TEST_P(RefusedState, IsNotTakenForState) {
    EXPECT_FALSE(parseState(GetParam().text, osprey().serialNumber, standardRegisterMap()));
}

const std::string kHead = "corvane-sim-state 1\ndevice 470010001\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedState,
    ::testing::Values(
        BadText{"empty", ""},
        BadText{"garbage", "\x7f" "ELF\x02\x01\x01 binary junk\n"},
        BadText{"only_a_newline", "\n"},
        BadText{"no_final_newline", [] {
                    std::string t = checksummed(kHead + "SETPOINT 2.5\n");
                    t.pop_back();
                    return t;
                }()},
        BadText{"wrong_magic", checksummed("corvane-sim-stat 1\ndevice 470010001\n")},
        BadText{"wrong_version", checksummed("corvane-sim-state 2\ndevice 470010001\n")},
        BadText{"other_device", checksummed("corvane-sim-state 1\ndevice 470040004\n")},
        BadText{"bad_checksum",
                "corvane-sim-state 1\ndevice 470010001\nchecksum 0123456789abcdef\n"},
        BadText{"changed_after_checksum", [] {
                    std::string t = checksummed(kHead + "SETPOINT 2.5\n");
                    t[t.find("2.5")] = '3';
                    return t;
                }()},
        BadText{"text_after_checksum", checksummed(kHead) + "SETPOINT 1\n"},
        BadText{"windows_line_ends", checksummed("corvane-sim-state 1\r\ndevice 470010001\r\n")},
        BadText{"huge_number", checksummed(kHead + "SETPOINT 1e999\n")},
        BadText{"huge_integer", checksummed(kHead + "TEST_INT32 99999999999999999999\n")},
        BadText{"beyond_range", checksummed(kHead + "DAC0 7\n")},
        BadText{"not_whole_for_integer", checksummed(kHead + "TEST_UINT16 2.5\n")},
        BadText{"more_than_float32_precision", checksummed(kHead + "SETPOINT 0.1\n")},
        BadText{"not_a_number", checksummed(kHead + "SETPOINT nan\n")},
        BadText{"infinite", checksummed(kHead + "SCRATCH0 inf\n")},
        BadText{"trailing_junk", checksummed(kHead + "SETPOINT 2.5x\n")},
        BadText{"two_spaces", checksummed(kHead + "SETPOINT  2.5\n")},
        BadText{"no_value", checksummed(kHead + "SETPOINT\n")},
        BadText{"two_values", checksummed(kHead + "SETPOINT 1 2\n")},
        BadText{"trailing_space", checksummed(kHead + "SETPOINT 1 \n")},
        BadText{"twice", checksummed(kHead + "SETPOINT 1\nSETPOINT 2\n")},
        BadText{"empty_line", checksummed(kHead + "\n")},
        BadText{"leading_plus", checksummed(kHead + "SETPOINT +1\n")}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

using namespace corvane_sim;

// Files written before integers lost their negative zero may hold one.
TEST(StateFile, AnIntegersNegativeZeroReadsAsZero) {
    const std::string kHead = "corvane-sim-state 1\ndevice 470010001\n";
    const auto parsed = parseState(withChecksum(kHead + "TEST_UINT16 -0\nTEST_INT32 -0\n"),
                                   470010001, standardRegisterMap());
    ASSERT_TRUE(parsed);
    for (const char* name : {"TEST_UINT16", "TEST_INT32"}) {
        ASSERT_EQ(parsed->at(name).size(), 1u) << name;
        EXPECT_EQ(parsed->at(name)[0], 0.0) << name;
        EXPECT_FALSE(std::signbit(parsed->at(name)[0])) << name;
    }
}

}  // namespace
