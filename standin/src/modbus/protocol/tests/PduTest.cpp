// Each function's PDUs as the protocol lays them out, both ways, and the
// replies a client takes, or not, for the answer to its request.
#include "modbus/protocol/Pdu.h"
#include "support/FrameBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace {

using support::Bytes;
using support::Join;
using support::Word;

Bytes Built(const std::function<void(Bytes&)>& build)
{
    Bytes out{0xAA};  // appended after what is there
    build(out);
    return Bytes(out.begin() + 1, out.end());
}

Bytes Repeated(const Bytes& part, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct BuiltCase {
    const char* name;
    std::function<void(Bytes&)> build;
    Bytes bytes;
};

TEST(ModbusPdu, RequestsAndRepliesAreLaidOutAsOnTheWire)
{
    const BuiltCase cases[] = {
        {"read",
         [](Bytes& out) { AppendReadHoldingRegistersRequest(out, 1000, 2); },
         {0x03, 0x03, 0xE8, 0x00, 0x02}},
        {"read of the last register, the most at once",
         [](Bytes& out) { AppendReadHoldingRegistersRequest(out, 65535, 125); },
         {0x03, 0xFF, 0xFF, 0x00, 0x7D}},
        {"write one",
         [](Bytes& out) { AppendWriteSingleRegisterRequest(out, 55110, 0x1234); },
         {0x06, 0xD7, 0x46, 0x12, 0x34}},
        {"write several",
         [](Bytes& out) {
             AppendWriteMultipleRegistersRequest(out, 1000, {0x4020, 0x0000});
         },
         {0x10, 0x03, 0xE8, 0x00, 0x02, 0x04, 0x40, 0x20, 0x00, 0x00}},
        {"write of 123",
         [](Bytes& out) {
             AppendWriteMultipleRegistersRequest(out, 0, std::vector<std::uint16_t>(123, 0xABCD));
         },
         Join({{0x10}, Word(0), Word(123), {246}, Repeated(Word(0xABCD), 123)})},
        {"read's reply head", [](Bytes& out) { AppendReadReplyHead(out, 125); }, {0x03, 250}},
        {"write one's reply",
         [](Bytes& out) { AppendWriteReply(out, kWriteSingleRegister, 55110, 7); },
         {0x06, 0xD7, 0x46, 0x00, 0x07}},
        {"write several's reply",
         [](Bytes& out) { AppendWriteReply(out, kWriteMultipleRegisters, 1000, 2); },
         {0x10, 0x03, 0xE8, 0x00, 0x02}},
        {"exception",
         [](Bytes& out) { AppendExceptionReply(out, 0x03, kIllegalDataAddress); },
         {0x83, 0x02}},
        {"exception to a code with the top bit",
         [](Bytes& out) { AppendExceptionReply(out, 0x83, kIllegalFunction); },
         {0x83, 0x01}},
        {"device busy",
         [](Bytes& out) { AppendExceptionReply(out, 0x10, kDeviceBusy); },
         {0x90, 0x06}},
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Built(c.build), c.bytes);
    }
}

// What a client builds, a server reads back as it was meant.
TEST(ModbusPdu, RequestsReadBackAsBuilt)
{
    for (const auto& [address, count] : {std::pair{0, 1}, {1000, 2}, {65535, 125}}) {
        const auto read = ParseReadHoldingRegisters(
            Built([&](Bytes& out) { AppendReadHoldingRegistersRequest(out, address, count); }));
        ASSERT_TRUE(read) << address;
        EXPECT_EQ(read->address, address);
        EXPECT_EQ(read->count, count);
    }
    const auto one = ParseWriteSingleRegister(
        Built([](Bytes& out) { AppendWriteSingleRegisterRequest(out, 65535, 0xFFFF); }));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->address, 65535);
    EXPECT_EQ(one->words, std::vector<std::uint16_t>{0xFFFF});
    for (const auto& words :
         {std::vector<std::uint16_t>{0x0102}, std::vector<std::uint16_t>{0x4020, 0x0000, 0xFFFF},
          std::vector<std::uint16_t>(123, 0x8001)}) {
        const auto several = ParseWriteMultipleRegisters(
            Built([&](Bytes& out) { AppendWriteMultipleRegistersRequest(out, 46000, words); }));
        ASSERT_TRUE(several) << words.size();
        EXPECT_EQ(several->address, 46000);
        EXPECT_EQ(several->words, words);
    }
}

Bytes Read(int address, int count)
{
    return Join({{0x03}, Word(address), Word(count)});
}
Bytes WriteMultiple(int address, int count, int byteCount, const Bytes& data)
{
    return Join({{0x10}, Word(address), Word(count), {static_cast<std::uint8_t>(byteCount)}, data});
}

struct RefusedCase {
    const char* name;
    Bytes pdu;
};

// A server answers each of these with exception 3.
TEST(ModbusPdu, RequestsThatDoNotFitTheirFunctionAreRefused)
{
    const RefusedCase reads[] = {
        {"none", Read(0, 0)},
        {"126", Read(0, 126)},
        {"the most of a count", Read(0, 0xFFFF)},
        {"a byte short", {0x03, 0x00, 0x00, 0x00}},
        {"a byte long", Join({Read(0, 1), {0x00}})},
    };
    for (const RefusedCase& c : reads) {
        EXPECT_FALSE(ParseReadHoldingRegisters(c.pdu)) << c.name;
    }
    const RefusedCase singles[] = {
        {"a byte short", {0x06, 0xD7, 0x46, 0x00}},
        {"a byte long", {0x06, 0xD7, 0x46, 0x00, 0x07, 0x00}},
    };
    for (const RefusedCase& c : singles) {
        EXPECT_FALSE(ParseWriteSingleRegister(c.pdu)) << c.name;
    }
    const RefusedCase multiples[] = {
        {"none", WriteMultiple(0, 0, 0, {})},
        {"124", WriteMultiple(0, 124, 248, Bytes(248, 0))},
        {"an odd byte count", WriteMultiple(0, 2, 3, Bytes(3, 0))},
        {"a byte count of another count", WriteMultiple(0, 2, 2, Bytes(2, 0))},
        {"fewer bytes than counted", WriteMultiple(0, 2, 4, Bytes(2, 0))},
        {"more bytes than counted", WriteMultiple(0, 2, 4, Bytes(5, 0))},
        {"no byte count", {0x10, 0xB3, 0xB0, 0x00, 0x01}},
        {"only a function code", {0x10}},
    };
    for (const RefusedCase& c : multiples) {
        EXPECT_FALSE(ParseWriteMultipleRegisters(c.pdu)) << c.name;
    }
}

struct ReplyCase {
    const char* name;
    Bytes request;
    Bytes reply;
    ReplyCheck::Verdict verdict;
    int exception = kNoException;
};

std::ostream& operator<<(std::ostream& os, const ReplyCase& c)
{
    return os << c.name;
}

class RepliesToARequest : public testing::TestWithParam<ReplyCase> {};

TEST_P(RepliesToARequest, AreItsAnswerAnExceptionOrMalformed)
{
    const ReplyCase& c = GetParam();
    const ReplyCheck check = CheckReply(c.request.data(), c.reply.data(), c.reply.size());
    EXPECT_EQ(check.verdict, c.verdict);
    if (c.verdict == ReplyCheck::Verdict::Exception) {
        EXPECT_EQ(check.exception, c.exception);
    }
    if (c.verdict == ReplyCheck::Verdict::Answer) {
        EXPECT_EQ(AnswerPduBytes(c.request.data()), c.reply.size());
    }
}

using V = ReplyCheck::Verdict;
const Bytes kReadTwo = Read(1000, 2);
const Bytes kWriteOne{0x06, 0xD7, 0x46, 0x12, 0x34};
const Bytes kWriteTwo = WriteMultiple(1000, 2, 4, {0x40, 0x20, 0x00, 0x00});

INSTANTIATE_TEST_SUITE_P(
    ModbusPdu, RepliesToARequest,
    testing::Values(
        ReplyCase{"ReadAnswered", kReadTwo, {0x03, 0x04, 0x40, 0x20, 0x00, 0x00}, V::Answer},
        ReplyCase{"ReadWithAByteCountOfOtherData",
                  kReadTwo,
                  {0x03, 0x02, 0x40, 0x20, 0x00, 0x00},
                  V::Malformed},
        ReplyCase{"ReadShortOfItsByteCount", kReadTwo, {0x03, 0x04, 0x40, 0x20}, V::Malformed},
        ReplyCase{"ReadOfOtherRegisters", kReadTwo, {0x03, 0x02, 0x40, 0x20}, V::Malformed},
        ReplyCase{"ReadWithAByteMore",
                  kReadTwo,
                  {0x03, 0x04, 0x40, 0x20, 0x00, 0x00, 0x00},
                  V::Malformed},
        ReplyCase{"ReadOfFunctionCodeAlone", kReadTwo, {0x03}, V::Malformed},
        ReplyCase{"Empty", kReadTwo, {}, V::Malformed},
        ReplyCase{
            "OfAnotherFunction", kReadTwo, {0x04, 0x04, 0x40, 0x20, 0x00, 0x00}, V::Malformed},
        ReplyCase{"Exception", kReadTwo, {0x83, 0x02}, V::Exception, kIllegalDataAddress},
        ReplyCase{"ExceptionOfACodeWithNoName", kReadTwo, {0x83, 0x0B}, V::Exception, 11},
        ReplyCase{"ExceptionZero", kReadTwo, {0x83, 0x00}, V::Exception, 0},
        ReplyCase{"ExceptionWithAByteMore", kReadTwo, {0x83, 0x02, 0x00}, V::Malformed},
        ReplyCase{"ExceptionWithoutItsCode", kReadTwo, {0x83}, V::Malformed},
        ReplyCase{"ExceptionOfAnotherFunction", kReadTwo, {0x84, 0x02}, V::Malformed},
        ReplyCase{"WriteOneEchoed", kWriteOne, kWriteOne, V::Answer},
        ReplyCase{"WriteOneEchoedWithAnotherValue",
                  kWriteOne,
                  {0x06, 0xD7, 0x46, 0x12, 0x35},
                  V::Malformed},
        ReplyCase{"WriteOneEchoedAtAnotherAddress",
                  kWriteOne,
                  {0x06, 0xD7, 0x47, 0x12, 0x34},
                  V::Malformed},
        ReplyCase{"WriteOneEchoedShort", kWriteOne, {0x06, 0xD7, 0x46, 0x12}, V::Malformed},
        ReplyCase{"WriteOneBusy", kWriteOne, {0x86, 0x06}, V::Exception, kDeviceBusy},
        ReplyCase{"WriteTwoAnswered", kWriteTwo, {0x10, 0x03, 0xE8, 0x00, 0x02}, V::Answer},
        ReplyCase{"WriteTwoAnsweredWithAnotherCount",
                  kWriteTwo,
                  {0x10, 0x03, 0xE8, 0x00, 0x01},
                  V::Malformed},
        ReplyCase{"WriteTwoEchoedWhole", kWriteTwo, kWriteTwo, V::Malformed},
        ReplyCase{
            "WriteTwoAnsweredAsWriteOne", kWriteTwo, {0x06, 0x03, 0xE8, 0x00, 0x02}, V::Malformed}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(ModbusPdu, AReadsAnswerSizeAndWordsFollowItsCount)
{
    EXPECT_EQ(AnswerPduBytes(Read(0, 1).data()), 4u);
    EXPECT_EQ(AnswerPduBytes(Read(0, 125).data()), 252u);
    EXPECT_EQ(AnswerPduBytes(kWriteOne.data()), 5u);
    EXPECT_EQ(AnswerPduBytes(kWriteTwo.data()), 5u);

    const Bytes reply{0x03, 0x06, 0x12, 0x34, 0x00, 0xFF, 0x80, 0x00};
    std::vector<std::uint16_t> words(3);
    ReadReplyWords(reply.data(), 3, words.data());
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0x1234, 0x00FF, 0x8000}));
}

}  // namespace
