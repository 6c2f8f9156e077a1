// The library's C interface against a Modbus TCP server we did not write
// (pymodbus): every data type by name and by address, checked on the
// server's side, and the rules that apply before any traffic.
#include "support/ChildServer.h"
#include "support/Peers.h"

#include "CorvaneM.h"
#include "corvane_sim/ErrorCodes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

using namespace corvane_sim;
using support::ChildServer;
using support::MissingPython;

namespace {

// One pymodbus server is started for the whole suite and its registers carry over from test to
// test, so a test first sets the registers it relies on. Set and Get reach them over the server's
// own command channel, while Open goes through the C interface, so each side can check what the
// other did. Handles do not carry over: TearDown closes them after each test.
class PymodbusDevice : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
        // The size has to cover the highest register the suite uses: SYSTEM_REBOOT at 61998 takes
        // two words, so 61999 must exist.
        server_ = std::make_unique<ChildServer>(
            std::vector<std::string>{TEST_PYTHON, PYMODBUS_SERVER, "--size", "62000"});
    }
    static void TearDownTestSuite() { server_.reset(); }
    // The check is repeated for each test because server_ is still null when the suite's setup
    // stopped early, and the helpers dereference it.
    void SetUp() override { CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus")); }
    void TearDown() override { CVM_CloseAll(); }

    static std::string ServerEndpoint() { return "127.0.0.1:" + std::to_string(server_->Port()); }

    static int Open(const char* deviceType = "CVM_dtANY", const char* connection = "CVM_ctTCP")
    {
        int handle = -1;
        // EXPECT is used because ASSERT can only return from a void function. After a failed open
        // the caller goes on with whatever the handle holds, -1 if it was not written.
        EXPECT_EQ(CVM_OpenS(deviceType, connection, ServerEndpoint().c_str(), &handle),
                  CVM_NOERROR);
        return handle;
    }

    static void Set(int address, const std::vector<std::uint16_t>& words)
    {
        // A failure here leaves only this helper, not the test that called it, so the test goes on
        // with the old registers and reports further mismatches.
        ASSERT_EQ(server_->SetWords(address, words), "ok");
    }

    static std::vector<std::uint16_t> Get(int address, int count)
    {
        return server_->GetWords(address, static_cast<std::size_t>(count));
    }

    static std::unique_ptr<ChildServer> server_;
};

std::unique_ptr<ChildServer> PymodbusDevice::server_;

// One register value in two forms: the double the C interface takes and gives, and the 16-bit
// words on the server. The number of words also tells the tests how many registers to clear and to
// read back.
struct WireCase {
    const char* name;
    int address;
    int type;
    double value;
    std::vector<std::uint16_t> words;  // as the server holds them
};

// Two-word values have their high word first: 2.5 is the float 0x40200000, held as 0x4020, 0x0000,
// and -5 is 0xFFFFFFFB, held as 0xFFFF, 0xFFFB. 4000000000 is above the signed 32-bit maximum, so
// that case fails if type 1 is treated as signed. The floats used have exact binary forms, which
// lets the tests compare doubles with plain equality.
const WireCase kWireCases[] = {
    {"SETPOINT", 1000, 3, 2.5, {0x4020, 0x0000}},
    {"SETPOINT", 1000, 3, -1234.5, {0xC49A, 0x5000}},
    {"TEST_UINT16", 55110, 0, 65535, {0xFFFF}},
    {"TEST_UINT16", 55110, 0, 4660, {0x1234}},
    {"TEST_INT32", 55120, 2, -5, {0xFFFF, 0xFFFB}},
    {"TEST_INT32", 55120, 2, 305419896, {0x1234, 0x5678}},
    {"SERIAL_NUMBER", 60028, 1, 4000000000.0, {0xEE6B, 0x2800}},
    {"SYSTEM_REBOOT", 61998, 1, 2864434397.0, {0xAABB, 0xCCDD}},
};

// Reading SYSTEM_REBOOT is refused with CVM_REGISTER_WRITE_ONLY, so it can take part in the write
// test only.
bool Readable(const WireCase& c)
{
    return std::string(c.name) != "SYSTEM_REBOOT";
}
// SERIAL_NUMBER is left to the read test, where the server's side puts the words in place
// directly.
bool Writable(const WireCase& c)
{
    return std::string(c.name) != "SERIAL_NUMBER";
}

TEST_F(PymodbusDevice, ReadsEveryTypeByNameAndByAddress)
{
    const int handle = Open();
    for (const auto& c : kWireCases) {
        if (!Readable(c)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // The words are put in place on the server's side, so a decoding error cannot be hidden by
        // a matching error in the library's own encoding.
        Set(c.address, c.words);
        double byName = 0;
        EXPECT_EQ(CVM_eReadName(handle, c.name, &byName), CVM_NOERROR);
        EXPECT_EQ(byName, c.value);
        double byAddress = 0;
        EXPECT_EQ(CVM_eReadAddress(handle, c.address, c.type, &byAddress), CVM_NOERROR);
        EXPECT_EQ(byAddress, c.value);
    }
}

TEST_F(PymodbusDevice, WritesEveryTypeByNameAndByAddress)
{
    const int handle = Open();
    for (const auto& c : kWireCases) {
        if (!Writable(c)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // Clearing the registers before each of the two writes keeps the words of the first from
        // passing for the result of the second. It works because each writable case has at least
        // one word that is not zero.
        Set(c.address, std::vector<std::uint16_t>(c.words.size(), 0));
        EXPECT_EQ(CVM_eWriteName(handle, c.name, c.value), CVM_NOERROR);
        EXPECT_EQ(Get(c.address, static_cast<int>(c.words.size())), c.words);

        Set(c.address, std::vector<std::uint16_t>(c.words.size(), 0));
        // The call takes its values through a pointer it may write to, since a read frame returns
        // its results there, so the const case needs a copy.
        double value = c.value;
        const int write = CVM_WRITE;
        const int one = 1;
        int errorAddress = -1;
        EXPECT_EQ(
            CVM_eAddresses(handle, 1, &c.address, &c.type, &write, &one, &value, &errorAddress),
            CVM_NOERROR);
        EXPECT_EQ(Get(c.address, static_cast<int>(c.words.size())), c.words);
    }
}

TEST_F(PymodbusDevice, ReadsTheMacAsEightBytesInFourRegisters)
{
    Set(60020, {0x0000, 0x0243, 0x5603, 0xC891});
    const int handle = Open();
    // The count is in bytes, not registers: 8 bytes fill the 4 registers from 60020. Each byte
    // comes back as a double of its own, so the result array needs 8 places.
    const int address = 60020, type = CVM_BYTE, read = CVM_READ, count = 8;
    double bytes[8] = {};
    int errorAddress = -1;
    ASSERT_EQ(CVM_eAddresses(handle, 1, &address, &type, &read, &count, bytes, &errorAddress),
              CVM_NOERROR);
    // Within a register the high byte comes first: 0x0243 gives 0x02, then 0x43. The leading zero
    // register still yields two zero bytes.
    EXPECT_EQ(std::vector<double>(bytes, bytes + 8),
              (std::vector<double>{0, 0, 0x02, 0x43, 0x56, 0x03, 0xC8, 0x91}));
}

TEST_F(PymodbusDevice, SeveralFramesInOneCall)
{
    Set(60000, {0x4110, 0x0000, 0x3FC0, 0x0000});  // 9.0 and 1.5
    const int handle = Open();
    // The address, type, direction and count arrays run in parallel, one entry per frame, while
    // the values lie end to end. The first frame reads two floats into values[0] and values[1], so
    // the second frame's value to write, 513, has to stand at values[2].
    const int addresses[] = {60000, 55110};
    const int types[] = {3, 0};
    const int writes[] = {CVM_READ, CVM_WRITE};
    const int counts[] = {2, 1};
    double values[] = {0, 0, 513};
    int errorAddress = -1;
    ASSERT_EQ(CVM_eAddresses(handle, 2, addresses, types, writes, counts, values, &errorAddress),
              CVM_NOERROR);
    EXPECT_EQ(values[0], 9.0);
    EXPECT_EQ(values[1], 1.5);
    EXPECT_EQ(Get(55110, 1), std::vector<std::uint16_t>{513});
}

TEST_F(PymodbusDevice, MapRulesApplyBeforeAnyTraffic)
{
    // Known contents on the server show whether a refused call sent something after all: the
    // registers are read back after the refusals and must be unchanged.
    Set(60000, {0x4110, 0x0000});
    Set(55110, {7});
    const int handle = Open();
    // Each refusal has its own code: the direction of access, an unknown name, a type that differs
    // from the map's (1 asked where the register has 0), and a value that is not a number.
    EXPECT_EQ(CVM_eWriteName(handle, "PRODUCT_ID", 3), CVM_REGISTER_READ_ONLY);
    EXPECT_EQ(Get(60000, 2), (std::vector<std::uint16_t>{0x4110, 0x0000}));
    double value = 0;
    EXPECT_EQ(CVM_eReadName(handle, "SYSTEM_REBOOT", &value), CVM_REGISTER_WRITE_ONLY);
    EXPECT_EQ(CVM_eReadName(handle, "NO_SUCH_REGISTER", &value), CVM_INVALID_NAME);
    EXPECT_EQ(CVM_eReadAddress(handle, 55110, 1, &value), CVM_INVALID_DATA_TYPE);
    EXPECT_EQ(CVM_eWriteName(handle, "TEST_UINT16", std::nan("")), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(Get(55110, 1), std::vector<std::uint16_t>{7});
    // Out of range: sent clipped, with the warning.
    EXPECT_EQ(CVM_eWriteName(handle, "SETPOINT", 20000), CVM_VALUE_CLIPPED);
    EXPECT_EQ(Get(1000, 2), (std::vector<std::uint16_t>{0x461C, 0x4000}));  // 10000.0
}

// The same rounding and range check as on a simulated device, before the
// value is sent.
TEST_F(PymodbusDevice, ValuesRoundingIntoRangeAreSentWithoutWarning)
{
    struct Case {
        const char* name;
        int address;
        double value;
        int expected;
        std::vector<std::uint16_t> words;
    };
    // Integers are rounded before the range check: 65535.4 becomes 65535 and fits, while 65535.5
    // becomes 65536 and is clipped back to 65535, so the same word is sent with a different code.
    // For floats, 3.4028235e38 lies slightly above the largest float as a double but rounds to it,
    // 0x7F7FFFFF, whereas 1e39 is truly out of range.
    const Case cases[] = {
        {"TEST_UINT16", 55110, 65535.4, CVM_NOERROR, {0xFFFF}},
        {"TEST_UINT16", 55110, -0.4, CVM_NOERROR, {0x0000}},
        {"TEST_UINT16", 55110, 65535.5, CVM_VALUE_CLIPPED, {0xFFFF}},
        {"TEST_INT32", 55120, 2147483647.4, CVM_NOERROR, {0x7FFF, 0xFFFF}},
        {"TEST_INT32", 55120, -0.4, CVM_NOERROR, {0x0000, 0x0000}},
        {"SCRATCH0", 46000, 3.4028235e38, CVM_NOERROR, {0x7F7F, 0xFFFF}},
        {"SCRATCH0", 46000, 1e39, CVM_VALUE_CLIPPED, {0x7F7F, 0xFFFF}},
    };
    const int handle = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // The filler 0x5555 matches none of the expected words, so the cases that expect 0x0000
        // pass only if a zero was really written.
        Set(c.address, std::vector<std::uint16_t>(c.words.size(), 0x5555));
        EXPECT_EQ(CVM_eWriteName(handle, c.name, c.value), c.expected);
        EXPECT_EQ(Get(c.address, static_cast<int>(c.words.size())), c.words);
    }
}

TEST_F(PymodbusDevice, ListingShowsTheNetworkForm)
{
    Set(60000, {0x4110, 0x0000});  // PRODUCT_ID 9: a HARRIER
    struct Case {
        const char* deviceType;
        const char* connection;
        int expectedType;
        int expectedConnection;
    };
    // With the type left open, by name or as "0", the reported type follows the PRODUCT_ID
    // register. A type named by the caller stands as given, so the second case reports a KESTREL
    // although the register holds 9. The connection type is likewise the one asked for, by name or
    // by number.
    for (const Case& c : {Case{"CVM_dtANY", "CVM_ctTCP", CVM_dtHARRIER, CVM_ctTCP},
                          Case{"CVM_dtKESTREL", "CVM_ctWIFI", CVM_dtKESTREL, CVM_ctWIFI},
                          Case{"0", "3", CVM_dtHARRIER, CVM_ctETHERNET}}) {
        SCOPED_TRACE(c.deviceType);
        const int handle = Open(c.deviceType, c.connection);
        int dt = -1, ct = -1, serial = -1, ip = -1, port = -1, maxBytes = -1;
        ASSERT_EQ(CVM_GetHandleInfo(handle, &dt, &ct, &serial, &ip, &port, &maxBytes), CVM_NOERROR);
        EXPECT_EQ(dt, c.expectedType);
        EXPECT_EQ(ct, c.expectedConnection);
        // The address is packed into an int with its first octet in the highest byte. The cast
        // makes this a comparison of the same 32 bits as unsigned numbers.
        EXPECT_EQ(static_cast<unsigned>(ip), 0x7F000001u);
        EXPECT_EQ(port, server_->Port());
        EXPECT_EQ(maxBytes, 260);
        EXPECT_EQ(CVM_Close(handle), CVM_NOERROR);
        // Closing a second time shows that the handle was really given up, not merely accepted by
        // the first close.
        EXPECT_EQ(CVM_Close(handle), CVM_INVALID_HANDLE);
    }
}

TEST_F(PymodbusDevice, HostNameAndHandlesSharedWithSimulation)
{
    Set(55110, {42});
    int simulated = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtANY", "CVM_ctANY", "CVM_idANY", &simulated), CVM_NOERROR);
    int network = -1;
    const std::string byName = "localhost:" + std::to_string(server_->Port());
    ASSERT_EQ(CVM_OpenS("CVM_dtANY", "CVM_ctTCP", byName.c_str(), &network), CVM_NOERROR);
    // Both kinds of device draw on one set of handles, so the numbers must differ for a call to
    // find the right device.
    EXPECT_NE(network, simulated);
    double value = 0;
    EXPECT_EQ(CVM_eReadName(network, "TEST_UINT16", &value), CVM_NOERROR);
    EXPECT_EQ(value, 42);
    // The same register name gives 42 from the server and 4660 from the simulated device, so a
    // mix-up between the handles would show in the value.
    EXPECT_EQ(CVM_eReadName(simulated, "TEST_UINT16", &value), CVM_NOERROR);
    EXPECT_EQ(value, 4660);
}

// Sockets this process has open: one per connected network device.
int OpenSockets()
{
    int sockets = 0;
    // On Linux each entry here is a symbolic link, and for a socket its target starts with
    // "socket:". The error_code form of read_symlink skips an entry that cannot be read, such as a
    // descriptor closed meanwhile, instead of throwing. The total covers the whole process, so
    // callers should compare it with an earlier count.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) {
            ++sockets;
        }
    }
    return sockets;
}

// A program that opens and closes network devices for long must not keep a
// connection per device it ever opened; nor may closing one touch another.
TEST_F(PymodbusDevice, ClosingAHandleDisconnectsItsDeviceAlone)
{
    struct Case {
        const char* label;
        bool closeAll;
        int connectionsLeft;  // of the two network devices opened
    };
    // CVM_Close must leave one of the two connections and both other handles working, while
    // CVM_CloseAll must leave neither connection and no usable handle, the simulated one included.
    for (const Case& c : {Case{"CVM_Close", false, 1}, Case{"CVM_CloseAll", true, 0}}) {
        SCOPED_TRACE(c.label);
        const int before = OpenSockets();
        int simulated = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtANY", "CVM_ctANY", "CVM_idANY", &simulated), CVM_NOERROR);
        const int closed = Open();
        const int kept = Open();
        // Three devices are open but only two sockets were added, since the simulated device uses
        // none. The check also makes sure that the later drop in the count means something.
        ASSERT_EQ(OpenSockets(), before + 2);

        if (c.closeAll) {
            EXPECT_EQ(CVM_CloseAll(), CVM_NOERROR);
        } else {
            EXPECT_EQ(CVM_Close(closed), CVM_NOERROR);
        }
        EXPECT_EQ(OpenSockets(), before + c.connectionsLeft);
        const bool othersOpen = !c.closeAll;
        double value = 0;
        EXPECT_EQ(CVM_eReadName(closed, "TEST_UINT16", &value), CVM_INVALID_HANDLE);
        // A real read is made, not just a count of sockets, because it proves that the remaining
        // connection still carries requests.
        EXPECT_EQ(CVM_eReadName(kept, "TEST_UINT16", &value),
                  othersOpen ? CVM_NOERROR : CVM_INVALID_HANDLE);
        EXPECT_EQ(CVM_eReadName(simulated, "TEST_UINT16", &value),
                  othersOpen ? CVM_NOERROR : CVM_INVALID_HANDLE);
        CVM_CloseAll();
        EXPECT_EQ(OpenSockets(), before);
    }
}

// An identifier with a port always names a network device, whatever its
// host: 0.0.0.0 (the address USB devices report) connects to this machine.
TEST_F(PymodbusDevice, IdentifierWithAPortOpensTheNetworkDevice)
{
    const std::string port = std::to_string(server_->Port());
    struct Case {
        const char* connection;
        std::string identifier;
        int expectedConnection;
    };
    const Case cases[] = {
        {"CVM_ctTCP", "0.0.0.0:" + port, CVM_ctTCP},
        {"CVM_ctETHERNET", "0.0.0.0:" + port, CVM_ctETHERNET},
        {"4", "0.0.0.0:" + port, CVM_ctWIFI},
        {"CVM_ctTCP", "127.0.0.1:" + port, CVM_ctTCP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connection) + " " + c.identifier);
        int handle = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", c.connection, c.identifier.c_str(), &handle),
                  CVM_NOERROR);
        int dt = -1, ct = -1, serial = -1, ip = -1, devicePort = -1, maxBytes = -1;
        ASSERT_EQ(CVM_GetHandleInfo(handle, &dt, &ct, &serial, &ip, &devicePort, &maxBytes),
                  CVM_NOERROR);
        EXPECT_EQ(ct, c.expectedConnection);
        // The serial number tells the two kinds apart: a network device reports 0, while the
        // simulated devices opened in these tests have serial numbers of their own.
        EXPECT_EQ(serial, 0) << "a simulated device";
        EXPECT_EQ(devicePort, server_->Port());
        EXPECT_EQ(maxBytes, 260);
        EXPECT_EQ(CVM_Close(handle), CVM_NOERROR);
    }
}

TEST(PymodbusExceptions, AnAddressTheServerLacksIsAnIllegalAddress)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
    // This server is smaller than the suite's: 61998 lies beyond its 61000 registers, so the write
    // passes the library's own checks and is refused by the server itself, while TEST_UINT16 at
    // 55110 can still be read.
    ChildServer server({TEST_PYTHON, PYMODBUS_SERVER, "--size", "61000"});
    int handle = -1;
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_EQ(CVM_OpenS("CVM_dtANY", "CVM_ctTCP", endpoint.c_str(), &handle), CVM_NOERROR);
    EXPECT_EQ(CVM_eWriteName(handle, "SYSTEM_REBOOT", 1), CVM_MODBUS_ILLEGAL_DATA_ADDRESS);
    // The connection stays usable after an exception reply.
    double value = -1;
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
    EXPECT_EQ(value, 0);
    CVM_CloseAll();
}

// A device behind a gateway answers its own unit id only: the one in the
// identifier goes out in every request, and the default stays 1.
TEST(PymodbusUnit, TheIdentifiersUnitIdReachesTheDevice)
{
    ChildServer server({TEST_PYTHON, PYMODBUS_SERVER, "--unit", "9"});
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", (endpoint + "/9").c_str(), &handle),
              CVM_NOERROR);
    EXPECT_EQ(CVM_eWriteName(handle, "TEST_UINT16", 4321), CVM_NOERROR);
    // The server is asked directly, so the value is known to have reached it before the library
    // reads it back.
    EXPECT_EQ(server.SendCommand("get 55110 1"), "4321");
    double value = -1;
    EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
    EXPECT_EQ(value, 4321);

    // pymodbus ignores requests to a unit it does not serve.
    ASSERT_EQ(CVM_WriteLibraryConfigS("CVM_TCP_TIMEOUT_MS", 300), CVM_NOERROR);
    for (const std::string& other : {endpoint, endpoint + "/1", endpoint + "/10"}) {
        SCOPED_TRACE(other);
        int wrongUnit = -1;
        // The open succeeds even with the wrong unit id, because a named device type needs no
        // reply from the device. The mistake shows only at the first read.
        ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", other.c_str(), &wrongUnit), CVM_NOERROR);
        EXPECT_EQ(CVM_eReadName(wrongUnit, "TEST_UINT16", &value), CVM_NETWORK_TIMEOUT);
    }
    CVM_WriteLibraryConfigS("CVM_TCP_TIMEOUT_MS", 3000);
    CVM_CloseAll();
}

// A device reached directly, not through a gateway, answers unit 255 or 0
// by the TCP convention; neither is a broadcast or reserved over TCP.
TEST(PymodbusUnit, UnitsOfADeviceReachedDirectlyReachIt)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
    for (const int unit : {255, 0}) {
        SCOPED_TRACE(unit);
        ChildServer server({TEST_PYTHON, PYMODBUS_SERVER, "--unit", std::to_string(unit)});
        ASSERT_EQ(server.SetWords(55110, {0x0B0E}), "ok");
        const std::string id =
            "127.0.0.1:" + std::to_string(server.Port()) + "/" + std::to_string(unit);
        int handle = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", id.c_str(), &handle), CVM_NOERROR);
        double value = -1;
        EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), CVM_NOERROR);
        EXPECT_EQ(value, 0x0B0E);
        EXPECT_EQ(CVM_Close(handle), CVM_NOERROR);
    }
}

TEST(NetworkTimeout, SettingBoundsTheWaitForAReply)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ChildServer silent({TEST_PYTHON, FAULT_SERVER, "--mode", "silent"});
    ASSERT_EQ(CVM_WriteLibraryConfigS("CVM_TCP_TIMEOUT_MS", 200), CVM_NOERROR);
    const std::string endpoint = "127.0.0.1:" + std::to_string(silent.Port());
    int handle = -1;
    const auto start = std::chrono::steady_clock::now();
    // With CVM_dtANY the open has to ask the device what it is, so against a silent server it
    // already times out. This is the first of three waits.
    EXPECT_EQ(CVM_OpenS("CVM_dtANY", "CVM_ctTCP", endpoint.c_str(), &handle), CVM_NETWORK_TIMEOUT);
    // Naming the type skips that question, so this open succeeds and adds no timeout to the total.
    ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", endpoint.c_str(), &handle), CVM_NOERROR);
    double value = 0;
    EXPECT_EQ(CVM_eReadName(handle, "SETPOINT", &value), CVM_NETWORK_TIMEOUT);
    // Reconnects for the next call, and is bounded again.
    EXPECT_EQ(CVM_eReadName(handle, "SETPOINT", &value), CVM_NETWORK_TIMEOUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Three waits of 200 ms give at least 600 ms. The extra second in the upper limit leaves room
    // for connecting and for a busy machine, yet would still expose a wait that ignores the
    // setting.
    EXPECT_GE(elapsed, std::chrono::milliseconds(3 * 200));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3 * 200 + 1000));
    CVM_CloseAll();
}

// The timeout bounds each wait, and twice the timeout the whole request: a
// reply that keeps coming, a byte at a time, is cut off there.
TEST(NetworkTimeout, TwiceTheSettingBoundsTheWholeReply)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    ASSERT_EQ(CVM_WriteLibraryConfigS("CVM_TCP_TIMEOUT_MS", 1000), CVM_NOERROR);
    struct Case {
        const char* mode;
        int code;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    // At 0.5 s per byte the 11 bytes would need about 5 s, and no single gap reaches the 1 s
    // timeout, so only the limit on the whole request can end the call, at 2 s. In the second case
    // one pause of 0.6 s passes both limits; its lower bound shows that the reply really was held
    // up.
    const Case cases[] = {
        // 11 bytes 0.5 s apart: every gap is within the timeout.
        {"trickle:0.5", CVM_NETWORK_TIMEOUT, std::chrono::milliseconds(2000),
         std::chrono::milliseconds(3000)},
        // One pause within the timeout, all of it within twice the timeout.
        {"split:0.6", CVM_NOERROR, std::chrono::milliseconds(600), std::chrono::milliseconds(2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ChildServer server({TEST_PYTHON, FAULT_SERVER, "--mode", c.mode});
        const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
        int handle = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", endpoint.c_str(), &handle), CVM_NOERROR);
        double value = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CVM_eReadName(handle, "TEST_UINT16", &value), c.code);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, c.atLeast);
        EXPECT_LT(elapsed, c.below);
        // After a timeout the value has no meaning, so it is checked only where the reply arrived
        // in full.
        if (c.code == CVM_NOERROR) {
            EXPECT_EQ(value, 0x1234);
        }
        CVM_CloseAll();
    }
    CVM_WriteLibraryConfigS("CVM_TCP_TIMEOUT_MS", 3000);
}

// One way for the fault server to answer, the code that both calls must then return, and how many
// connections the server should have seen.
struct AfterReply {
    const char* mode;  // of the fault server
    bool write;        // TEST_UINT16 written, else read
    int code;
    int connections;  // after two calls: 1 if the first left it open
};

// An exception reply is an answer, so the connection stays; a reply that
// does not answer the request leaves the stream in doubt, so it goes.
TEST(ReplyChecks, ExceptionsKeepTheConnectionAndMismatchesDropIt)
{
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON));
    // Exception 2 has a code of its own, while 9, 12 and 255 fall together as a device failure.
    // Exception 0 counts as a malformed reply, not as an answer. The echo-address case has to be a
    // write, because a Modbus write reply repeats the address and a read reply does not. The
    // "correct" case shows that an ordinary write keeps its connection.
    const AfterReply cases[] = {
        {"exception:2", false, CVM_MODBUS_ILLEGAL_DATA_ADDRESS, 1},
        {"exception:9", false, CVM_MODBUS_DEVICE_FAILURE, 1},
        {"exception:12", true, CVM_MODBUS_DEVICE_FAILURE, 1},
        {"exception:255", false, CVM_MODBUS_DEVICE_FAILURE, 1},
        {"exception:0", false, CVM_MALFORMED_REPLY, 2},
        {"unit:2", false, CVM_MALFORMED_REPLY, 2},
        {"echo-address", true, CVM_MALFORMED_REPLY, 2},
        {"correct", true, CVM_NOERROR, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ChildServer server({TEST_PYTHON, FAULT_SERVER, "--mode", c.mode});
        const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
        int handle = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", endpoint.c_str(), &handle), CVM_NOERROR);
        // The second call reveals what the first did to the connection: it either reuses it, and
        // the server counts 1, or has to connect again, and the server counts 2. A single call
        // would give 1 both ways.
        for (int call = 0; call < 2; ++call) {
            double value = 0;
            EXPECT_EQ(c.write ? CVM_eWriteName(handle, "TEST_UINT16", 7)
                              : CVM_eReadName(handle, "TEST_UINT16", &value),
                      c.code);
        }
        EXPECT_EQ(server.SendCommand("connections"), std::to_string(c.connections));
        CVM_CloseAll();
    }
}

struct OpenCase {
    const char* connection;
    const char* identifier;
    int expected;
    int serial;  // of the simulated device opened, if any
};

// None of these reaches the network: they open a simulated device or fail
// on the identifier's text.
TEST(NetworkOpen, SimulatedAddressesStaySimulatedAndBadTextIsRefused)
{
    const OpenCase cases[] = {
        {"CVM_ctTCP", "192.0.2.22", CVM_NOERROR, 470030003},
        {"CVM_ctETHERNET", "192.0.2.21", CVM_NOERROR, 470020002},
        {"2", "CVM_idANY", CVM_NOERROR, 470020002},
        {"CVM_ctWIFI", "470030003", CVM_NOERROR, 470030003},
        {"CVM_ctWIFI", "192.0.2.21", CVM_DEVICE_NOT_FOUND, 0},
        {"CVM_ctTCP", "host name", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctTCP", "localhost:0", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctTCP", "localhost:65536", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctTCP", "localhost:", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctTCP", "[::1", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctTCP", "localhost/256", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctTCP", "127.0.0.1:1502/-1", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctTCP", "", CVM_INVALID_IDENTIFIER, 0},
        {"CVM_ctUSB", "localhost", CVM_INVALID_IDENTIFIER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connection) + " " + c.identifier);
        int handle = -1;
        ASSERT_EQ(CVM_OpenS("CVM_dtANY", c.connection, c.identifier, &handle), c.expected);
        if (c.expected == CVM_NOERROR) {
            int dt, ct, serial, ip, port, maxBytes;
            ASSERT_EQ(CVM_GetHandleInfo(handle, &dt, &ct, &serial, &ip, &port, &maxBytes),
                      CVM_NOERROR);
            EXPECT_EQ(serial, c.serial);
            CVM_Close(handle);
        }
    }
}

// What CVM_OpenS returns in a child process inside a network namespace of
// its own, where no address can be reached: an open that goes to the
// network fails at once, and nothing leaves this machine. Empty when no
// namespace can be made here.
std::optional<int> OpenInEmptyNetwork(const char* connection, const char* identifier)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return std::nullopt;
    }
    // The namespace change has to happen in a child, because it would otherwise cut the test
    // process itself off from the servers that other tests use. The pipe carries the return code
    // back, which an exit status of 8 bits could not hold in full.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // A network namespace alone needs privileges. Creating a user namespace along with it
        // gives an ordinary process the rights it needs, where the system allows that. If both
        // attempts fail, the child writes nothing and still exits with 0, which the parent reads
        // as "not possible here", not as an error.
        if (unshare(CLONE_NEWNET) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            int handle = -1;
            const int rc = CVM_OpenS("CVM_dtANY", connection, identifier, &handle);
            if (write(fds[1], &rc, sizeof rc) != static_cast<ssize_t>(sizeof rc)) {
                _exit(1);
            }
        }
        // _exit leaves without running exit handlers or flushing buffers copied from the parent,
        // which could otherwise print test output twice.
        _exit(0);
    }
    // The parent must close its own writing end before it reads. While that end stays open, a
    // child that exits without writing would never produce end of file, and the read would block
    // for good.
    close(fds[1]);
    int rc = 0;
    // End of file gives 0 bytes, so anything short of a whole int counts as no answer and becomes
    // an empty result.
    const bool answered = read(fds[0], &rc, sizeof rc) == static_cast<ssize_t>(sizeof rc);
    close(fds[0]);
    int status = 0;
    // Waiting also reaps the child. A crash or a failed write is reported here as a test failure,
    // separately from the empty result the caller then sees.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return answered ? std::optional<int>(rc) : std::nullopt;
}

// A simulated device has no port to give: an identifier with one is a
// network device even at a simulated device's address, and an address
// matches no USB device (they report 0.0.0.0).
TEST(NetworkOpen, IdentifierWithAPortOrNoSimulatedAddressGoesToTheNetwork)
{
    // Several of these hosts belong to simulated devices, and a port or a unit id after the slash
    // is enough to send them to the network. Matching a simulated device would give CVM_NOERROR,
    // so the network error shows which way the open went.
    const std::pair<const char*, const char*> cases[] = {
        {"CVM_ctETHERNET", "192.0.2.21:502"}, {"CVM_ctTCP", "192.0.2.21:503"},
        {"CVM_ctWIFI", "192.0.2.22:502"},     {"CVM_ctTCP", "0.0.0.0:1"},
        {"CVM_ctETHERNET", "0.0.0.0:502"},    {"CVM_ctTCP", "0.0.0.0"},
        {"CVM_ctTCP", "192.0.2.21/2"},        {"CVM_ctWIFI", "192.0.2.22:502/1"},
    };
    for (const auto& [connection, identifier] : cases) {
        SCOPED_TRACE(std::string(connection) + " " + identifier);
        const auto rc = OpenInEmptyNetwork(connection, identifier);
        if (!rc) {
            GTEST_SKIP() << "no network namespace can be made here";
        }
        EXPECT_EQ(*rc, CVM_NETWORK_ERROR);
    }
}

// Text that is neither an address nor a host name is refused as such, never
// looked up: the resolver would take some of it for another address, and
// fail on the rest as if a host were missing.
TEST(NetworkOpen, MalformedHostsAreInvalidIdentifiers)
{
    // The texts break different rules: a second port or an empty one, too few octets, a leading
    // zero that resolvers may read as octal (010 as 8), brackets around an IPv4 address, an empty
    // label between two dots, an IPv6 group of more than four digits, and too few groups.
    const char* const cases[] = {
        "127.0.0.1:1502:1", "127.0.0.1:1502:", "127.1:502", "010.0.0.1",
        "[127.0.0.1]:502",  "plc..example",    "12345::1",  "1:2:3",
    };
    for (const char* identifier : cases) {
        SCOPED_TRACE(identifier);
        // The empty network is used here too, so that text accepted by mistake would lead to no
        // traffic outside this machine and would come back as another code.
        const auto rc = OpenInEmptyNetwork("CVM_ctTCP", identifier);
        if (!rc) {
            GTEST_SKIP() << "no network namespace can be made here";
        }
        EXPECT_EQ(*rc, CVM_INVALID_IDENTIFIER);
    }
}

}  // namespace

namespace {

bool LibmodbusLoaded()
{
    // RTLD_NOLOAD asks for the library only if it is already in the process, so the question does
    // not load it. A successful call still adds a reference, which the dlclose below has to give
    // back.
    void* handle = dlopen("libmodbus.so.5", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

}  // namespace

// Programs that only use simulated devices must not pay for loading libmodbus.
TEST(ModbusLoading, OnlyANetworkOpenLoadsLibmodbus)
{
    // This holds only while nothing has yet loaded libmodbus into the process, so a network open
    // left behind by an earlier test in the same run would make it fail.
    EXPECT_FALSE(LibmodbusLoaded());
    int handle = -1;
    ASSERT_EQ(CVM_OpenS("CVM_dtANY", "CVM_ctANY", "CVM_idANY", &handle), CVM_NOERROR);
    double value = 0;
    EXPECT_EQ(CVM_eReadName(handle, "SETPOINT", &value), CVM_NOERROR);
    // The check is repeated after an open and a read, so that loading at either step on a
    // simulated device would be noticed.
    EXPECT_FALSE(LibmodbusLoaded());

    // The skip comes this late on purpose of order: the checks on the simulated device above need
    // no Python and run even where pymodbus is missing.
    CVM_SKIP_IF_MISSING(MissingPython(TEST_PYTHON, "pymodbus"));
    ChildServer server({TEST_PYTHON, PYMODBUS_SERVER, "--size", "61000"});
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_EQ(CVM_OpenS("CVM_dtHARRIER", "CVM_ctTCP", endpoint.c_str(), &handle), CVM_NOERROR);
    EXPECT_TRUE(LibmodbusLoaded());
    CVM_CloseAll();
}
