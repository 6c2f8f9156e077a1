// CVM_OpenS's arguments read into the library's terms: the kind of device
// an identifier names, and the order in which bad arguments are refused.
#include "OpenArguments.h"

#include "library/Library.h"
#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace corvane_sim;
using Kind = Identifier::Kind;

struct IdentifierCase {
    std::string text;
    std::optional<Kind> kind;  // nothing: refused
    std::uint32_t value;
    std::string host;  // with the port and unit, where a network device is
    int port;
    int unit;
};

IdentifierCase Names(std::string text, Kind kind, std::uint32_t value = 0)
{
    return {std::move(text), kind, value, "", 0, 0};
}

IdentifierCase Network(std::string text, Kind kind, std::uint32_t value, std::string host,
                       int port = 502, int unit = 1)
{
    return {std::move(text), kind, value, std::move(host), port, unit};
}

IdentifierCase Refused(std::string text)
{
    return {std::move(text), std::nullopt, 0, "", 0, 0};
}

std::ostream& operator<<(std::ostream& os, const IdentifierCase& c)
{
    return os << '"' << c.text << '"';
}

class IdentifierKind : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(IdentifierKind, IsTheKindOfDeviceItNames)
{
    const auto& c = GetParam();
    const auto identifier = ParseIdentifier(c.text);
    ASSERT_EQ(identifier.has_value(), c.kind.has_value());
    if (!identifier) {
        return;
    }
    EXPECT_EQ(identifier->kind, *c.kind);
    EXPECT_EQ(identifier->value, c.value);
    if (c.kind == Kind::Address || c.kind == Kind::Endpoint) {
        EXPECT_EQ(identifier->endpoint.host, c.host);
        EXPECT_EQ(identifier->endpoint.port, c.port);
        EXPECT_EQ(identifier->endpoint.unit, c.unit);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IdentifierKind,
    ::testing::Values(Names("CVM_idANY", Kind::Any), Names("470010001", Kind::Serial, 470010001),
                      Names("0", Kind::Serial, 0), Names("0470010001", Kind::Serial, 470010001),
                      Names("2147483647", Kind::Serial, 2147483647),
                      Network("192.0.2.21", Kind::Address, 0xC0000215u, "192.0.2.21"),
                      Network("0.0.0.0", Kind::Address, 0, "0.0.0.0"),
                      // With a port or a unit id, an address names whatever listens there.
                      Network("192.0.2.21:1502", Kind::Endpoint, 0, "192.0.2.21", 1502),
                      Network("192.0.2.21/3", Kind::Endpoint, 0, "192.0.2.21", 502, 3),
                      Network("plc.example.com", Kind::Endpoint, 0, "plc.example.com"),
                      Network("[::1]:1502/7", Kind::Endpoint, 0, "::1", 1502, 7),
                      Network("::1", Kind::Endpoint, 0, "::1"),
                      // A word in another case is a host name like any other.
                      Network("CVM_idany", Kind::Endpoint, 0, "CVM_idany"), Refused(""),
                      Refused("-470010001"), Refused("+470010001"), Refused(" 470010001"),
                      // Too large for a serial number, and no address either.
                      Refused("2147483648"), Refused("192.0.2"), Refused("192.0.2.256"),
                      Refused("192.0.2.21 "), Refused("010.0.0.1"), Refused("192.0.2.21:0"),
                      Network("192.0.2.21/255", Kind::Endpoint, 0, "192.0.2.21", 502, 255),
                      Refused("192.0.2.21/256")));

TEST(OpenArguments, TypeNamesAndNumbersMeanTheSameKinds)
{
    EXPECT_EQ(ParseDeviceType("CVM_dtOSPREY"), DeviceType::Osprey);
    EXPECT_EQ(ParseDeviceType("7"), DeviceType::Osprey);
    EXPECT_EQ(ParseDeviceType("12345"), static_cast<DeviceType>(12345));
    EXPECT_EQ(ParseDeviceType("CVM_dtFALCON"), std::nullopt);
    EXPECT_EQ(ParseConnectionType("CVM_ctWIFI"), ConnectionType::Wifi);
    EXPECT_EQ(ParseConnectionType("4"), ConnectionType::Wifi);
    EXPECT_EQ(ParseConnectionType("-1"), std::nullopt);
}

// A map that cannot be used is the answer to every open, whatever else is
// wrong with its arguments.
TEST(OpenArguments, AnUnusableMapIsReportedBeforeAnyArgument)
{
    Library library(SimulatedDevices(), StandardRegisterMap(), MakeMemoryStore);
    library.RefuseOpens("map: 3: why");
    int handle = -1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(OpenNamed(library, "junk", "junk", "junk", handle), Status::InvalidRegisterMap);
    EXPECT_EQ(OpenNamed(library, "CVM_dtANY", "CVM_ctANY", "CVM_idANY", handle),
              Status::InvalidRegisterMap);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "map: 3: why\n") << "written once";
    EXPECT_EQ(handle, -1);
}

}  // namespace
