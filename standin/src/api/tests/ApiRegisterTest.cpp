#include "ApiTestSupport.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <vector>

namespace {

using namespace corvane_sim;

// Data type codes of the stand-in's register map.
constexpr int kUInt16 = 0;
constexpr int kUInt32 = 1;
constexpr int kInt32 = 2;
constexpr int kFloat32 = 3;

constexpr int kSetpoint = 1000;
constexpr int kTestUInt16 = 55110;
constexpr int kTestInt32 = 55120;
constexpr int kProductId = 60000;
constexpr int kFirmware = 60002;
constexpr int kMac = 60020;
constexpr int kSerial = 60028;
constexpr int kReboot = 61998;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kF32Max = std::numeric_limits<float>::max();
// Halfway from the largest FLOAT32 to the next power of two: single
// precision rounds this and anything larger to infinity.
constexpr double kF32Overflow = 0x1.ffffffp127;

class RegisterTest : public ApiTest {
protected:
    void SetUp() override { handle_ = Open("CVM_dtOSPREY"); }
    int handle_ = -1;
};

struct WriteCase {
    const char* name;
    double written;
    int expectedCode;
    double expectedRead;
};

std::ostream& operator<<(std::ostream& os, const WriteCase& c)
{
    return os << c.name << '=' << std::setprecision(17) << c.written;
}

class WriteThenRead : public RegisterTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteThenRead, ReadsBackWhatTheDeviceHolds)
{
    const auto& c = GetParam();
    EXPECT_EQ(CVM_eWriteName(handle_, c.name, c.written), c.expectedCode);
    double value = -12345;
    ASSERT_EQ(CVM_eReadName(handle_, c.name, &value), CVM_NOERROR);
    EXPECT_EQ(value, c.expectedRead);
    // == cannot tell -0 from 0; a program printing the value can.
    EXPECT_EQ(std::signbit(value), std::signbit(c.expectedRead)) << value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, WriteThenRead,
    ::testing::Values(WriteCase{"SETPOINT", 1.5, CVM_NOERROR, 1.5},
                      WriteCase{"SETPOINT", -2.25, CVM_NOERROR, -2.25},
                      WriteCase{"SETPOINT", 0.0, CVM_NOERROR, 0.0},
                      WriteCase{"SETPOINT", 10000.0, CVM_NOERROR, 10000.0},
                      // FLOAT32 keeps single precision.
                      WriteCase{"SETPOINT", 0.1, CVM_NOERROR, static_cast<double>(0.1f)},
                      // Out of range: stored clipped, with a warning.
                      WriteCase{"SETPOINT", 12345.0, CVM_VALUE_CLIPPED, 10000.0},
                      WriteCase{"SETPOINT", -1e9, CVM_VALUE_CLIPPED, -10000.0},
                      WriteCase{"SETPOINT", kInf, CVM_VALUE_CLIPPED, 10000.0},
                      WriteCase{"TEST_UINT16", 513.0, CVM_NOERROR, 513.0},
                      WriteCase{"TEST_UINT16", 2.6, CVM_NOERROR, 3.0},
                      WriteCase{"TEST_UINT16", 70000.0, CVM_VALUE_CLIPPED, 65535.0},
                      WriteCase{"TEST_UINT16", -1.0, CVM_VALUE_CLIPPED, 0.0},
                      WriteCase{"TEST_INT32", -7.0, CVM_NOERROR, -7.0},
                      WriteCase{"TEST_INT32", 3e9, CVM_VALUE_CLIPPED, 2147483647.0},
                      // FLOAT32 keeps its negative zero.
                      WriteCase{"SETPOINT", -0.0, CVM_NOERROR, -0.0}));

// A value is first made what the type holds, then checked against the range:
// it is clipped only when what the type holds lies outside.
INSTANTIATE_TEST_SUITE_P(
    RoundedIntoRange, WriteThenRead,
    ::testing::Values(WriteCase{"SETPOINT", 10000.0001, CVM_NOERROR, 10000.0},
                      WriteCase{"SETPOINT", -10000.0001, CVM_NOERROR, -10000.0},
                      WriteCase{"SETPOINT", 10000.001, CVM_VALUE_CLIPPED, 10000.0},
                      // The table's own limits, as written in it.
                      WriteCase{"SCRATCH0", 3.4028235e38, CVM_NOERROR, kF32Max},
                      WriteCase{"SCRATCH0", -3.4028235e38, CVM_NOERROR, -kF32Max},
                      // Up to the point where single precision rounds to infinity.
                      WriteCase{"SCRATCH0", std::nextafter(kF32Overflow, 0.0), CVM_NOERROR,
                                kF32Max},
                      WriteCase{"SCRATCH0", kF32Overflow, CVM_VALUE_CLIPPED, kF32Max},
                      WriteCase{"SCRATCH0", -kF32Overflow, CVM_VALUE_CLIPPED, -kF32Max},
                      WriteCase{"SCRATCH0", 1e39, CVM_VALUE_CLIPPED, kF32Max},
                      WriteCase{"SCRATCH0", -kInf, CVM_VALUE_CLIPPED, -kF32Max},
                      WriteCase{"TEST_UINT16", 65535.4, CVM_NOERROR, 65535.0},
                      WriteCase{"TEST_UINT16", 65535.5, CVM_VALUE_CLIPPED, 65535.0},
                      WriteCase{"TEST_UINT16", -0.4, CVM_NOERROR, 0.0},
                      WriteCase{"TEST_UINT16", -0.5, CVM_VALUE_CLIPPED, 0.0},
                      WriteCase{"TEST_INT32", 2147483647.4, CVM_NOERROR, 2147483647.0},
                      WriteCase{"TEST_INT32", 2147483647.5, CVM_VALUE_CLIPPED, 2147483647.0},
                      WriteCase{"TEST_INT32", -2147483648.4, CVM_NOERROR, -2147483648.0},
                      WriteCase{"TEST_INT32", -2147483648.5, CVM_VALUE_CLIPPED, -2147483648.0},
                      // Integers have no negative zero.
                      WriteCase{"TEST_UINT16", -0.0, CVM_NOERROR, 0.0},
                      WriteCase{"TEST_INT32", -0.0, CVM_NOERROR, 0.0},
                      WriteCase{"TEST_INT32", -0.4, CVM_NOERROR, 0.0},
                      // Halves away from zero; just below a half, down.
                      WriteCase{"TEST_INT32", 2.5, CVM_NOERROR, 3.0},
                      WriteCase{"TEST_INT32", -2.5, CVM_NOERROR, -3.0},
                      WriteCase{"TEST_UINT16", 0.49999999999999994, CVM_NOERROR, 0.0},
                      WriteCase{"TEST_INT32", -1e300, CVM_VALUE_CLIPPED, -2147483648.0}));

struct DeviceValues {
    const char* deviceType;
    double productId;
    double serial;
    double firmware;
};

class ReadOnlyRegisters : public ApiTest, public ::testing::WithParamInterface<DeviceValues> {};

TEST_P(ReadOnlyRegisters, DescribeTheOpenDevice)
{
    const auto& d = GetParam();
    const int handle = Open(d.deviceType);
    double value = -1;
    ASSERT_EQ(CVM_eReadName(handle, "PRODUCT_ID", &value), CVM_NOERROR);
    EXPECT_EQ(value, d.productId);
    ASSERT_EQ(CVM_eReadName(handle, "SERIAL_NUMBER", &value), CVM_NOERROR);
    EXPECT_EQ(value, d.serial);
    ASSERT_EQ(CVM_eReadName(handle, "FIRMWARE_VERSION", &value), CVM_NOERROR);
    EXPECT_EQ(value, d.firmware);
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadOnlyRegisters,
                         ::testing::Values(DeviceValues{"CVM_dtOSPREY", 7, 470010001, 1.25},
                                           DeviceValues{"CVM_dtHARRIER", 9, 470020002, 1.5},
                                           DeviceValues{"CVM_dtKESTREL", 3, 470030003, 3.125},
                                           DeviceValues{"CVM_dtWREN", 200, 470040004, 0.75}));

TEST_F(ApiTest, DevicesKeepSeparateValues)
{
    const int osprey = Open("CVM_dtOSPREY");
    const int wren = Open("CVM_dtWREN");
    ASSERT_EQ(CVM_eWriteName(osprey, "SETPOINT", 5.0), CVM_NOERROR);
    ASSERT_EQ(CVM_eWriteName(wren, "SETPOINT", -5.0), CVM_NOERROR);
    double value = 0;
    ASSERT_EQ(CVM_eReadName(osprey, "SETPOINT", &value), CVM_NOERROR);
    EXPECT_EQ(value, 5.0);
}

TEST_F(ApiTest, ValuesOutliveTheHandle)
{
    ASSERT_EQ(CVM_eWriteName(Open("CVM_dtKESTREL"), "SETPOINT", 6.75), CVM_NOERROR);
    CVM_CloseAll();
    double value = 0;
    ASSERT_EQ(CVM_eReadName(Open("CVM_dtKESTREL"), "SETPOINT", &value), CVM_NOERROR);
    EXPECT_EQ(value, 6.75);
}

enum class Op {
    Read,
    Write
};

struct NameErrorCase {
    Op op;
    const char* name;
    double written;
    int expectedCode;
};

std::ostream& operator<<(std::ostream& os, const NameErrorCase& c)
{
    return os << (c.op == Op::Read ? "read " : "write ") << '"' << c.name << '"';
}

class NameAccessFails : public RegisterTest, public ::testing::WithParamInterface<NameErrorCase> {};

TEST_P(NameAccessFails, ReturnsItsCode)
{
    const auto& c = GetParam();
    if (c.op == Op::Read) {
        double value = -12345;
        EXPECT_EQ(CVM_eReadName(handle_, c.name, &value), c.expectedCode);
        EXPECT_EQ(value, -12345) << "value written on failure";
    } else {
        EXPECT_EQ(CVM_eWriteName(handle_, c.name, c.written), c.expectedCode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, NameAccessFails,
    ::testing::Values(NameErrorCase{Op::Read, "NO_SUCH_REGISTER", 0, CVM_INVALID_NAME},
                      NameErrorCase{Op::Write, "NO_SUCH_REGISTER", 1, CVM_INVALID_NAME},
                      NameErrorCase{Op::Read, "", 0, CVM_INVALID_NAME},
                      NameErrorCase{Op::Read, "setpoint", 0, CVM_INVALID_NAME},
                      NameErrorCase{Op::Write, "SERIAL_NUMBER", 1, CVM_REGISTER_READ_ONLY},
                      NameErrorCase{Op::Write, "FIRMWARE_VERSION", 2, CVM_REGISTER_READ_ONLY},
                      NameErrorCase{Op::Read, "SYSTEM_REBOOT", 0, CVM_REGISTER_WRITE_ONLY},
                      // Eight bytes are no one number the programs can print.
                      NameErrorCase{Op::Read, "ETHERNET_MAC", 0, CVM_REGISTER_IS_TEXT},
                      NameErrorCase{Op::Write, "SETPOINT", std::nan(""), CVM_INVALID_ARGUMENT}));

TEST_F(RegisterTest, FailedWritesChangeNothing)
{
    ASSERT_EQ(CVM_eWriteName(handle_, "SETPOINT", 3.0), CVM_NOERROR);
    ASSERT_EQ(CVM_eWriteName(handle_, "SETPOINT", std::nan("")), CVM_INVALID_ARGUMENT);
    ASSERT_EQ(CVM_eWriteName(handle_, "SERIAL_NUMBER", 5), CVM_REGISTER_READ_ONLY);
    double value = 0;
    ASSERT_EQ(CVM_eReadName(handle_, "SETPOINT", &value), CVM_NOERROR);
    EXPECT_EQ(value, 3.0);
    ASSERT_EQ(CVM_eReadName(handle_, "SERIAL_NUMBER", &value), CVM_NOERROR);
    EXPECT_EQ(value, 470010001);
}

TEST_F(RegisterTest, WriteOnlyRegisterAcceptsWrites)
{
    EXPECT_EQ(CVM_eWriteName(handle_, "SYSTEM_REBOOT", 1), CVM_NOERROR);
}

TEST_F(RegisterTest, NameFunctionsRejectNullPointers)
{
    double value = 0;
    EXPECT_EQ(CVM_eReadName(handle_, nullptr, &value), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eReadName(handle_, "SETPOINT", nullptr), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eWriteName(handle_, nullptr, 1.0), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eReadAddress(handle_, kSetpoint, kFloat32, nullptr), CVM_INVALID_ARGUMENT);
}

struct AddressCase {
    const char* name;
    int address;
    int type;
};

std::ostream& operator<<(std::ostream& os, const AddressCase& c)
{
    return os << c.name;
}

class AddressAgreesWithName : public RegisterTest,
                              public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressAgreesWithName, SameValue)
{
    const auto& c = GetParam();
    ASSERT_EQ(CVM_eWriteName(handle_, "SETPOINT", -8.5), CVM_NOERROR);
    ASSERT_EQ(CVM_eWriteName(handle_, "TEST_UINT16", 4321), CVM_NOERROR);
    ASSERT_EQ(CVM_eWriteName(handle_, "TEST_INT32", -99), CVM_NOERROR);
    double byName = -1, byAddress = -2;
    ASSERT_EQ(CVM_eReadName(handle_, c.name, &byName), CVM_NOERROR);
    ASSERT_EQ(CVM_eReadAddress(handle_, c.address, c.type, &byAddress), CVM_NOERROR);
    EXPECT_EQ(byAddress, byName);
}

INSTANTIATE_TEST_SUITE_P(Registers, AddressAgreesWithName,
                         ::testing::Values(AddressCase{"SETPOINT", kSetpoint, kFloat32},
                                           AddressCase{"TEST_UINT16", kTestUInt16, kUInt16},
                                           AddressCase{"TEST_INT32", kTestInt32, kInt32},
                                           AddressCase{"PRODUCT_ID", kProductId, kFloat32},
                                           AddressCase{"FIRMWARE_VERSION", kFirmware, kFloat32},
                                           AddressCase{"SERIAL_NUMBER", kSerial, kUInt32}));

struct AddressErrorCase {
    int address;
    int type;
    int expectedCode;
};

std::ostream& operator<<(std::ostream& os, const AddressErrorCase& c)
{
    return os << c.address << " type " << c.type;
}

class ReadAddressFails : public RegisterTest,
                         public ::testing::WithParamInterface<AddressErrorCase> {};

TEST_P(ReadAddressFails, ReturnsItsCode)
{
    const auto& c = GetParam();
    double value = -12345;
    EXPECT_EQ(CVM_eReadAddress(handle_, c.address, c.type, &value), c.expectedCode);
    EXPECT_EQ(value, -12345);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ReadAddressFails,
    ::testing::Values(AddressErrorCase{4, kFloat32, CVM_INVALID_ADDRESS},
                      AddressErrorCase{-1, kFloat32, CVM_INVALID_ADDRESS},
                      // The second word of SETPOINT is not a register of its own.
                      AddressErrorCase{kSetpoint + 1, kFloat32, CVM_INVALID_ADDRESS},
                      AddressErrorCase{kSetpoint, kUInt16, CVM_INVALID_DATA_TYPE},
                      AddressErrorCase{kSerial, kFloat32, CVM_INVALID_DATA_TYPE},
                      AddressErrorCase{kSetpoint, 7, CVM_INVALID_DATA_TYPE},
                      AddressErrorCase{kSetpoint, -1, CVM_INVALID_DATA_TYPE},
                      AddressErrorCase{kReboot, kUInt32, CVM_REGISTER_WRITE_ONLY}));

// Frames of one CVM_eAddresses call, built up field by field.
struct Frames {
    std::vector<int> addresses, types, writes, counts;
    std::vector<double> values;

    Frames& Add(int address, int type, int write, std::vector<double> frameValues)
    {
        return Add(address, type, write, static_cast<int>(frameValues.size()), frameValues);
    }
    // A count that need not match the values given, for malformed frames.
    Frames& Add(int address, int type, int write, int count, const std::vector<double>& frameValues)
    {
        addresses.push_back(address);
        types.push_back(type);
        writes.push_back(write);
        counts.push_back(count);
        values.insert(values.end(), frameValues.begin(), frameValues.end());
        return *this;
    }
    int Run(int handle, int& errorAddress)
    {
        return CVM_eAddresses(handle, static_cast<int>(addresses.size()), addresses.data(),
                              types.data(), writes.data(), counts.data(), values.data(),
                              &errorAddress);
    }
};

std::vector<double> Unread(std::size_t n)
{
    return std::vector<double>(n, -1.0);
}

TEST_F(RegisterTest, MacAddressIsEightBytesAtOneAddress)
{
    Frames f;
    f.Add(kMac, CVM_BYTE, CVM_READ, Unread(8));
    int errorAddress = -1;
    ASSERT_EQ(f.Run(handle_, errorAddress), CVM_NOERROR);
    // Serial 470010001 = 0x1C03C891.
    EXPECT_EQ(f.values, (std::vector<double>{0x00, 0x00, 0x02, 0x43, 0x56, 0x03, 0xC8, 0x91}));
    EXPECT_EQ(errorAddress, -1) << "errorAddress is only set on failure";
}

TEST_F(ApiTest, MacAddressDiffersBetweenDevices)
{
    Frames f;
    f.Add(kMac, CVM_BYTE, CVM_READ, Unread(8));
    int errorAddress = -1;
    ASSERT_EQ(f.Run(Open("CVM_dtHARRIER"), errorAddress), CVM_NOERROR);
    // Serial 470020002 = 0x1C03EFA2.
    EXPECT_EQ(f.values, (std::vector<double>{0x00, 0x00, 0x02, 0x43, 0x56, 0x03, 0xEF, 0xA2}));
}

TEST_F(RegisterTest, FramesRunInOrderAndConsumeValuesInOrder)
{
    Frames f;
    f.Add(kSetpoint, kFloat32, CVM_WRITE, {4.5})
        .Add(kSetpoint, kFloat32, CVM_READ, Unread(1))
        .Add(kMac, CVM_BYTE, CVM_READ, Unread(6))
        .Add(kSerial, kUInt32, CVM_READ, Unread(1))
        .Add(kTestUInt16, kUInt16, CVM_WRITE, {77})
        .Add(kTestUInt16, kUInt16, CVM_READ, Unread(1));
    int errorAddress = -1;
    ASSERT_EQ(f.Run(handle_, errorAddress), CVM_NOERROR);
    EXPECT_EQ(f.values, (std::vector<double>{4.5, 4.5, 0x00, 0x00, 0x02, 0x43, 0x56, 0x03,
                                             470010001, 77, 77}));
}

TEST_F(RegisterTest, OneFrameReadsConsecutiveRegisters)
{
    Frames f;
    f.Add(kProductId, kFloat32, CVM_READ, Unread(2));
    int errorAddress = -1;
    ASSERT_EQ(f.Run(handle_, errorAddress), CVM_NOERROR);
    EXPECT_EQ(f.values, (std::vector<double>{7, 1.25}));
}

TEST_F(RegisterTest, ClippedFrameWriteWarnsAndStoresTheLimit)
{
    Frames f;
    f.Add(kSetpoint, kFloat32, CVM_WRITE, {-20000}).Add(kSetpoint, kFloat32, CVM_READ, Unread(1));
    int errorAddress = -1;
    EXPECT_EQ(f.Run(handle_, errorAddress), CVM_VALUE_CLIPPED);
    EXPECT_EQ(f.values.back(), -10000);
}

struct FrameErrorCase {
    const char* label;
    int address;
    int type;
    int write;
    int count;
    int expectedCode;
};

std::ostream& operator<<(std::ostream& os, const FrameErrorCase& c)
{
    return os << c.label;
}

class FrameFails : public RegisterTest, public ::testing::WithParamInterface<FrameErrorCase> {};

// The middle frame fails: the one before it has run, the one after has not.
TEST_P(FrameFails, StopsThereAndReportsItsAddress)
{
    const auto& c = GetParam();
    Frames f;
    f.Add(kSetpoint, kFloat32, CVM_WRITE, {7})
        .Add(c.address, c.type, c.write, c.count,
             std::vector<double>(static_cast<std::size_t>(std::max(c.count, 0)), 1))
        .Add(kSetpoint, kFloat32, CVM_WRITE, {8});
    int errorAddress = -1;
    EXPECT_EQ(f.Run(handle_, errorAddress), c.expectedCode);
    EXPECT_EQ(errorAddress, c.address);

    double setpoint = 0;
    ASSERT_EQ(CVM_eReadName(handle_, "SETPOINT", &setpoint), CVM_NOERROR);
    EXPECT_EQ(setpoint, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FrameFails,
    ::testing::Values(
        FrameErrorCase{"unknown address", 9999, kFloat32, CVM_READ, 1, CVM_INVALID_ADDRESS},
        FrameErrorCase{"past the last register", kProductId, kFloat32, CVM_READ, 3,
                       CVM_INVALID_ADDRESS},
        FrameErrorCase{"wrong type", kSerial, kFloat32, CVM_READ, 1, CVM_INVALID_DATA_TYPE},
        FrameErrorCase{"bytes of a scalar", kSetpoint, CVM_BYTE, CVM_READ, 1,
                       CVM_INVALID_DATA_TYPE},
        FrameErrorCase{"unknown type", kSetpoint, 42, CVM_READ, 1, CVM_INVALID_DATA_TYPE},
        FrameErrorCase{"write read-only", kSerial, kUInt32, CVM_WRITE, 1, CVM_REGISTER_READ_ONLY},
        FrameErrorCase{"write read-only bytes", kMac, CVM_BYTE, CVM_WRITE, 8,
                       CVM_REGISTER_READ_ONLY},
        FrameErrorCase{"read write-only", kReboot, kUInt32, CVM_READ, 1, CVM_REGISTER_WRITE_ONLY},
        FrameErrorCase{"too many bytes", kMac, CVM_BYTE, CVM_READ, 9, CVM_INVALID_VALUE_COUNT},
        FrameErrorCase{"no values", kSetpoint, kFloat32, CVM_READ, 0, CVM_INVALID_VALUE_COUNT},
        FrameErrorCase{"negative count", kSetpoint, kFloat32, CVM_READ, -1,
                       CVM_INVALID_VALUE_COUNT}),
    [](const auto& info) {
        std::string name = info.param.label;
        for (char& ch : name) {
            if (ch == ' ' || ch == '-')
                ch = '_';
        }
        return name;
    });

TEST_F(RegisterTest, FramesRejectBadArguments)
{
    const int address = kSetpoint, type = kFloat32, write = CVM_READ, count = 1;
    double value = -1;
    int errorAddress = -1;
    EXPECT_EQ(CVM_eAddresses(handle_, 0, &address, &type, &write, &count, &value, &errorAddress),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eAddresses(handle_, -1, &address, &type, &write, &count, &value, &errorAddress),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eAddresses(handle_, 1, nullptr, &type, &write, &count, &value, &errorAddress),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eAddresses(handle_, 1, &address, nullptr, &write, &count, &value, &errorAddress),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eAddresses(handle_, 1, &address, &type, nullptr, &count, &value, &errorAddress),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eAddresses(handle_, 1, &address, &type, &write, nullptr, &value, &errorAddress),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eAddresses(handle_, 1, &address, &type, &write, &count, nullptr, &errorAddress),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_eAddresses(handle_, 1, &address, &type, &write, &count, &value, nullptr),
              CVM_INVALID_ARGUMENT);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(errorAddress, -1);
}

}  // namespace
