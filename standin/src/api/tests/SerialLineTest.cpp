// Identifiers of devices on a serial line: which texts name a port, with
// what settings and unit, and which are refused before anything is opened.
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

struct LineCase {
    std::string text;
    ConnectionType type;
    std::optional<Kind> kind;  // nothing: refused
    std::string port;          // for Kind::SerialLine
    int baud = 19200;
    std::string format = "8E1";
    int unit = 1;
};

LineCase Line(std::string text, std::string port, int baud = 19200, std::string format = "8E1",
              int unit = 1, ConnectionType type = ConnectionType::Any)
{
    return {std::move(text),   type, Kind::SerialLine, std::move(port), baud,
            std::move(format), unit};
}

LineCase Other(std::string text, ConnectionType type, Kind kind)
{
    return {std::move(text), type, kind, ""};
}

LineCase Refused(std::string text, ConnectionType type = ConnectionType::Any)
{
    return {std::move(text), type, std::nullopt, ""};
}

std::ostream& operator<<(std::ostream& os, const LineCase& c)
{
    return os << '"' << c.text << "\" with connection type " << static_cast<int>(c.type);
}

class SerialIdentifier : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialIdentifier, NamesItsLineOrIsRefused)
{
    const auto& c = GetParam();
    if (!c.kind) {
        // Refused by the open itself, whatever step refuses it.
        Library library(SimulatedDevices(), StandardRegisterMap(), MakeMemoryStore);
        const std::string type = c.type == ConnectionType::Any   ? "CVM_ctANY"
                                 : c.type == ConnectionType::Usb ? "CVM_ctUSB"
                                                                 : "CVM_ctTCP";
        int handle = -1;
        EXPECT_EQ(OpenNamed(library, "CVM_dtANY", type, c.text, handle), Status::InvalidIdentifier);
        EXPECT_EQ(handle, -1);
        return;
    }
    const auto identifier = ParseIdentifier(c.text, c.type);
    ASSERT_TRUE(identifier.has_value());
    ASSERT_EQ(identifier->kind, *c.kind);
    if (c.kind != Kind::SerialLine) {
        return;
    }
    const SerialLine& line = identifier->line;
    EXPECT_EQ(line.port, c.port);
    EXPECT_EQ(line.baud, c.baud);
    EXPECT_EQ(std::to_string(line.dataBits) + line.parity + std::to_string(line.stopBits),
              c.format);
    EXPECT_EQ(line.unit, c.unit);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SerialIdentifier,
    ::testing::Values(
        // Paths, with the defaults.
        Line("/dev/ttyUSB0", "/dev/ttyUSB0"), Line("/dev/ttyS1", "/dev/ttyS1"),
        Line("/dev/pts/3", "/dev/pts/3"),
        Line("/dev/ttyUSB0", "/dev/ttyUSB0", 19200, "8E1", 1, ConnectionType::Usb),
        // Settings and unit.
        Line("/dev/ttyUSB0:19200:8E1/7", "/dev/ttyUSB0", 19200, "8E1", 7),
        Line("/dev/ttyUSB0:9600", "/dev/ttyUSB0", 9600),
        Line("/dev/ttyUSB0:115200:8N1", "/dev/ttyUSB0", 115200, "8N1"),
        Line("/dev/ttyUSB0:4800:7o2", "/dev/ttyUSB0", 4800, "7O2"),
        Line("/dev/pts/3:19200/247", "/dev/pts/3", 19200, "8E1", 247),
        Line("/dev/ttyS0:300:8N2/1", "/dev/ttyS0", 300, "8N2"),
        Line("/dev/ttyS0:921600", "/dev/ttyS0", 921600),
        // A path's own colons stay in it.
        Line("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
             "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"),
        Line("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:9600:8N1/4",
             "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", 9600, "8N1", 4),
        // Without a BAUD, a last part of digits is the path's.
        Line("/dev/ttyUSB0/7", "/dev/ttyUSB0/7"),
        // Windows names, read everywhere.
        Line("COM3", "COM3"), Line("com3", "com3"), Line("COM3:9600:8N1/2", "COM3", 9600, "8N1", 2),
        Line("COM3/5", "COM3", 19200, "8E1", 5), Line("COM256:38400", "COM256", 38400),
        Line("\\\\.\\COM10", "\\\\.\\COM10"),
        Line("\\\\.\\COM10:57600:8O1/9", "\\\\.\\COM10", 57600, "8O1", 9),
        // Not serial ports: serial numbers, network forms, and COM3 as a host
        // where a network type is meant.
        Other("470010001", ConnectionType::Usb, Kind::Serial),
        Other("470010001", ConnectionType::Any, Kind::Serial),
        Other("CVM_idANY", ConnectionType::Usb, Kind::Any),
        Other("192.0.2.21", ConnectionType::Any, Kind::Address),
        Other("COM3:9600", ConnectionType::Tcp, Kind::Endpoint),
        Other("COM3", ConnectionType::Ethernet, Kind::Endpoint),
        Refused("/dev/ttyUSB0", ConnectionType::Tcp),
        // Bad units, rates and formats.
        Refused("/dev/ttyUSB0:19200/0"), Refused("/dev/ttyUSB0:19200/248"),
        Refused("/dev/ttyUSB0:19200/"), Refused("/dev/ttyUSB0:19200/x"),
        Refused("/dev/ttyUSB0:9601"), Refused("/dev/ttyUSB0:0"), Refused("/dev/ttyUSB0:"),
        Refused("/dev/ttyUSB0:99999999999"), Refused("/dev/ttyUSB0:19200:9N1"),
        Refused("/dev/ttyUSB0:19200:8X1"), Refused("/dev/ttyUSB0:19200:8E3"),
        Refused("/dev/ttyUSB0:19200:6E1"), Refused("/dev/ttyUSB0:8E1"),
        Refused("/dev/ttyUSB0:19200:8E1:1"), Refused("COM3:"), Refused("COM3:9601"),
        Refused("COM3:19200:8E"), Refused("COM3/0"), Refused("COM0"), Refused("COM03"),
        Refused("COM257"), Refused("COM3x"), Refused("COM3:19200:8E1:5"), Refused(":19200"),
        Refused(std::string("/dev/tty\0S0", 11))));

}  // namespace
