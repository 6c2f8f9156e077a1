#include "ApiTestSupport.h"

#include "support/MarkdownTable.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace corvane_sim;

struct InfoCase {
    const char* name;
    int deviceType;
    int connectionType;
    int serial;
    unsigned ip;
    int port;
    int maxBytes;
};

std::ostream& operator<<(std::ostream& os, const InfoCase& c)
{
    return os << c.name;
}

class HandleInfo : public ApiTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(HandleInfo, DescribesTheOpenDevice)
{
    const auto& c = GetParam();
    const int handle = Open(c.name);
    int dt = -1, ct = -1, serial = -1, ip = -1, port = -1, maxBytes = -1;
    ASSERT_EQ(CVM_GetHandleInfo(handle, &dt, &ct, &serial, &ip, &port, &maxBytes), CVM_NOERROR);
    EXPECT_EQ(dt, c.deviceType);
    EXPECT_EQ(ct, c.connectionType);
    EXPECT_EQ(serial, c.serial);
    EXPECT_EQ(static_cast<unsigned>(ip), c.ip);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(maxBytes, c.maxBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, HandleInfo,
    ::testing::Values(InfoCase{"CVM_dtOSPREY", 7, CVM_ctUSB, 470010001, 0, 1, 64},
                      InfoCase{"CVM_dtHARRIER", 9, CVM_ctETHERNET, 470020002, 0xC0000215u, 502,
                               1040},
                      InfoCase{"CVM_dtKESTREL", 3, CVM_ctWIFI, 470030003, 0xC0000216u, 502, 500},
                      InfoCase{"CVM_dtWREN", 200, CVM_ctUSB, 470040004, 0, 1, 64}));

TEST_F(ApiTest, HandleInfoRejectsNullOutputs)
{
    const int handle = Open("CVM_dtANY");
    int v = -1;
    EXPECT_EQ(CVM_GetHandleInfo(handle, nullptr, &v, &v, &v, &v, &v), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_GetHandleInfo(handle, &v, &v, &v, &v, &v, nullptr), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(v, -1);
}

// Exactly the size callers pass, so the sanitizer catches any overrun.
std::string ErrorText(int code)
{
    std::vector<char> buffer(CVM_ERROR_STRING_SIZE, 'x');
    EXPECT_EQ(CVM_ErrorToString(code, buffer.data()), CVM_NOERROR);
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    EXPECT_NE(end, buffer.end()) << "not NUL-terminated";
    return std::string(buffer.begin(), end);
}

struct NameCase {
    int code;
    const char* name;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c)
{
    return os << c.code;
}

class ErrorToString : public ::testing::TestWithParam<NameCase> {};

TEST_P(ErrorToString, NamesTheCode)
{
    EXPECT_EQ(ErrorText(GetParam().code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorToString,
    ::testing::Values(NameCase{0, "CVM_NOERROR"}, NameCase{201, "CVM_VALUE_CLIPPED"},
                      NameCase{1000, "CVM_INVALID_DEVICE_TYPE"},
                      NameCase{1003, "CVM_DEVICE_NOT_FOUND"}, NameCase{1004, "CVM_INVALID_HANDLE"},
                      NameCase{1005, "CVM_INVALID_NAME"}, NameCase{1010, "CVM_INVALID_ARGUMENT"},
                      NameCase{1013, "CVM_INVALID_CONFIG_VALUE"},
                      NameCase{-7, "CVM_UNKNOWN_ERROR_CODE_-7"},
                      NameCase{200, "CVM_UNKNOWN_ERROR_CODE_200"},
                      NameCase{99999, "CVM_UNKNOWN_ERROR_CODE_99999"},
                      NameCase{INT_MIN, "CVM_UNKNOWN_ERROR_CODE_-2147483648"},
                      NameCase{INT_MAX, "CVM_UNKNOWN_ERROR_CODE_2147483647"}));

// The codes tables of standin/README.md ("| code | name | when |"), by code.
// Rows of a range ("1016–1028") point to another table and are left out.
std::map<int, std::string> ReadmeCodes()
{
    std::map<int, std::string> codes;
    for (const auto& row : support::MarkdownTableRows(STANDIN_README, {"code", "name", "when"})) {
        if (row.size() != 3 || row[0].empty() ||
            row[0].find_first_not_of("0123456789") != std::string::npos) {
            EXPECT_EQ(row.size(), 3u) << "a row of " << row.size() << " cells";
            continue;
        }
        const int code = std::stoi(row[0]);
        const std::string name = support::Unquoted(row[1]);
        const auto [it, added] = codes.emplace(code, name);
        EXPECT_EQ(it->second, name) << code << " listed under two names";
    }
    return codes;
}

// Callers' tests rely on ErrorCodes.h telling the truth about the library:
// the list it is made from, the README's tables and CVM_ErrorToString say
// the same.
TEST(ErrorCodeList, HoldsEachCodeOnce)
{
    std::set<int> seen;
    for (const auto& entry : kErrorCodeNames) {
        EXPECT_TRUE(seen.insert(entry.code).second) << entry.name;
    }
}

TEST(ErrorCodeList, IsWhatTheReadmeLists)
{
    const auto readme = ReadmeCodes();
    std::set<int> listed;
    for (const auto& entry : kErrorCodeNames) {
        listed.insert(entry.code);
        const auto it = readme.find(entry.code);
        if (it == readme.end()) {
            ADD_FAILURE() << "not in standin/README.md: " << entry.code << " " << entry.name;
        } else {
            EXPECT_EQ(it->second, entry.name) << entry.code;
        }
    }
    for (const auto& [code, name] : readme) {
        EXPECT_EQ(listed.count(code), 1u) << "in standin/README.md only: " << code << " " << name;
    }
}

// Each code the README lists by its name, and any other as unknown.
TEST(ErrorToStringNames, EachCodeAsTheReadmeDoes)
{
    const auto readme = ReadmeCodes();
    ASSERT_FALSE(readme.empty());
    for (int code = -2; code <= readme.rbegin()->first + 2; ++code) {
        const auto it = readme.find(code);
        EXPECT_EQ(ErrorText(code), it != readme.end()
                                       ? it->second
                                       : "CVM_UNKNOWN_ERROR_CODE_" + std::to_string(code));
    }
}

TEST(ErrorToStringArguments, NullBufferIsInvalidArgument)
{
    EXPECT_EQ(CVM_ErrorToString(0, nullptr), CVM_INVALID_ARGUMENT);
}

struct IpCase {
    unsigned number;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const IpCase& c)
{
    return os << c.text;
}

class IpConversion : public ::testing::TestWithParam<IpCase> {};

TEST_P(IpConversion, NumberToText)
{
    std::vector<char> buffer(CVM_IPv4_STRING_SIZE, 'x');
    ASSERT_EQ(CVM_NumberToIP(GetParam().number, buffer.data()), CVM_NOERROR);
    EXPECT_STREQ(buffer.data(), GetParam().text);
}

TEST_P(IpConversion, TextToNumberAndBack)
{
    unsigned number = 12345;
    ASSERT_EQ(CVM_IPToNumber(GetParam().text, &number), CVM_NOERROR);
    EXPECT_EQ(number, GetParam().number);
    std::vector<char> buffer(CVM_IPv4_STRING_SIZE, 'x');
    ASSERT_EQ(CVM_NumberToIP(number, buffer.data()), CVM_NOERROR);
    EXPECT_STREQ(buffer.data(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Addresses, IpConversion,
                         ::testing::Values(IpCase{0xC0000215u, "192.0.2.21"},
                                           IpCase{0x7F000001u, "127.0.0.1"},
                                           IpCase{0x00000000u, "0.0.0.0"},
                                           IpCase{0xFFFFFFFFu, "255.255.255.255"},
                                           IpCase{0x0A00FF01u, "10.0.255.1"}));

class MalformedIp : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedIp, IsRejected)
{
    unsigned number = 12345;
    EXPECT_EQ(CVM_IPToNumber(GetParam(), &number), CVM_INVALID_IP_TEXT);
    EXPECT_EQ(number, 12345u);
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedIp,
                         ::testing::Values("", "1.2.3", "1.2.3.4.5", "256.0.0.1", "1.2.3.256",
                                           "1.2.3.-4", " 1.2.3.4", "1.2.3.4 ", "01.2.3.4", "1..3.4",
                                           "a.b.c.d", "1.2.3.4.", ".1.2.3.4", "+1.2.3.4",
                                           "1.2.3.0x4", "1234.1.1.1", "1,2,3,4", "localhost"));

TEST(IpArguments, NullPointersAreInvalidArguments)
{
    unsigned number = 0;
    EXPECT_EQ(CVM_IPToNumber(nullptr, &number), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_IPToNumber("1.2.3.4", nullptr), CVM_INVALID_ARGUMENT);
    EXPECT_EQ(CVM_NumberToIP(0, nullptr), CVM_INVALID_ARGUMENT);
}

struct ConfigCase {
    const char* key;
    double value;
    int expectedCode;
};

std::ostream& operator<<(std::ostream& os, const ConfigCase& c)
{
    return os << '"' << c.key << "\"=" << c.value;
}

class LibraryConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(LibraryConfig, AcceptsOrRejects)
{
    EXPECT_EQ(CVM_WriteLibraryConfigS(GetParam().key, GetParam().value), GetParam().expectedCode);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LibraryConfig,
    ::testing::Values(ConfigCase{CVM_LOG_MODE, 0, CVM_NOERROR},
                      ConfigCase{CVM_LOG_MODE, 1, CVM_NOERROR},
                      ConfigCase{CVM_LOG_MODE, CVM_LOG_MODE_CONTINUOUS, CVM_NOERROR},
                      ConfigCase{CVM_LOG_MODE, 3, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{CVM_LOG_MODE, -1, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{CVM_LOG_MODE, 1.5, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{CVM_LOG_MODE, std::nan(""), CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{CVM_LOG_LEVEL, 0, CVM_NOERROR},
                      ConfigCase{CVM_LOG_LEVEL, 4, CVM_NOERROR},
                      ConfigCase{CVM_LOG_LEVEL, 10, CVM_NOERROR},
                      ConfigCase{CVM_LOG_LEVEL, 11, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{CVM_LOG_LEVEL, -1, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{CVM_LOG_LEVEL, 2.5, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{"CVM_TCP_TIMEOUT_MS", 1, CVM_NOERROR},
                      ConfigCase{"CVM_TCP_TIMEOUT_MS", 600000, CVM_NOERROR},
                      ConfigCase{"CVM_TCP_TIMEOUT_MS", 0, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{"CVM_TCP_TIMEOUT_MS", 600001, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{"CVM_TCP_TIMEOUT_MS", 2.5, CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{"CVM_TCP_TIMEOUT_MS", std::nan(""), CVM_INVALID_CONFIG_VALUE},
                      ConfigCase{"CVM_LOG_COLOUR", 1, CVM_INVALID_CONFIG_KEY},
                      ConfigCase{"cvm_log_mode", 1, CVM_INVALID_CONFIG_KEY},
                      ConfigCase{"", 0, CVM_INVALID_CONFIG_KEY}));

TEST(LibraryConfigArguments, NullKeyIsInvalidArgument)
{
    EXPECT_EQ(CVM_WriteLibraryConfigS(nullptr, 0), CVM_INVALID_ARGUMENT);
}

}  // namespace
