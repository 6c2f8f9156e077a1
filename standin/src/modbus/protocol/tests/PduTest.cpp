// Each function's PDUs as the protocol lays them out, both ways, and the
// replies a client takes, or not, for the answer to its request.
#include "modbus/protocol/Pdu.h"
#include "support/FrameBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace corvane_sim;

namespace {

using support::Bytes;
using support::Join;
using support::Word;

// Runs a builder on a buffer that already holds one byte and returns what follows that byte. A
// builder that cleared the buffer first would lose its function code here, and the comparison with
// the expected bytes would fail.
Bytes Built(const std::function<void(Bytes&)>& build)
{
    Bytes out{0xAA};  // appended after what is there
    build(out);
    return Bytes(out.begin() + 1, out.end());
}

// Joins `times` copies of `part`, and gives no bytes for zero times. The largest register write
// uses it for its data: 123 copies of a two-byte word make 246 bytes.
Bytes Repeated(const Bytes& part, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One row of the layout table. The builders take different arguments, so each row wraps its call
// in a function that needs just the output buffer.
struct BuiltCase {
    const char* name;
    std::function<void(Bytes&)> build;
    Bytes bytes;
};

TEST(ModbusPdu, RequestsAndRepliesAreLaidOutAsOnTheWire)
{
    // The expected bytes are written out by hand, so that a mistake shared by a builder and its
    // parser still shows. Addresses and counts go high byte first: 1000 is 0x03E8, 55110 is
    // 0xD746, and 125 is 0x007D.
    const BuiltCase cases[] = {
        {"read",
         [](Bytes& out) { AppendReadRequest(out, kReadHoldingRegisters, 1000, 2); },
         {0x03, 0x03, 0xE8, 0x00, 0x02}},
        {"read of the last register, the most at once",
         [](Bytes& out) { AppendReadRequest(out, kReadHoldingRegisters, 65535, 125); },
         {0x03, 0xFF, 0xFF, 0x00, 0x7D}},
        {"write one",
         [](Bytes& out) { AppendWriteSingleRegisterRequest(out, 55110, 0x1234); },
         {0x06, 0xD7, 0x46, 0x12, 0x34}},
        {"write several",
         [](Bytes& out) {
             // Two registers take four data bytes, so the byte count after the register count is
             // 4.
             AppendWriteMultipleRegistersRequest(out, 1000, {0x4020, 0x0000});
         },
         {0x10, 0x03, 0xE8, 0x00, 0x02, 0x04, 0x40, 0x20, 0x00, 0x00}},
        {"write of 123",
         [](Bytes& out) {
             // The largest register write: 123 words make 246 data bytes, and with the six bytes
             // in front the PDU has 252. One more word would make 254, over the 253 bytes a Modbus
             // PDU may have.
             AppendWriteMultipleRegistersRequest(out, 0, std::vector<std::uint16_t>(123, 0xABCD));
         },
         Join({{0x10}, Word(0), Word(123), {246}, Repeated(Word(0xABCD), 123)})},
        {"read coils",
         [](Bytes& out) { AppendReadRequest(out, kReadCoils, 19, 37); },
         {0x01, 0x00, 0x13, 0x00, 0x25}},
        {"read of the most discrete inputs",
         [](Bytes& out) { AppendReadRequest(out, kReadDiscreteInputs, 65535, 2000); },
         {0x02, 0xFF, 0xFF, 0x07, 0xD0}},
        {"read input registers",
         [](Bytes& out) { AppendReadRequest(out, kReadInputRegisters, 8, 1); },
         {0x04, 0x00, 0x08, 0x00, 0x01}},
        {"set a coil",
         [](Bytes& out) { AppendWriteSingleCoilRequest(out, 172, true); },
         {0x05, 0x00, 0xAC, 0xFF, 0x00}},
        {"clear a coil",
         [](Bytes& out) { AppendWriteSingleCoilRequest(out, 172, false); },
         {0x05, 0x00, 0xAC, 0x00, 0x00}},
        {"write ten coils, the first in the lowest bit",
         [](Bytes& out) {
             // The first eight coils set bits 0, 2, 3, 6 and 7, which is 1 + 4 + 8 + 64 + 128 =
             // 205, or 0xCD. The last two coils go into a second byte, where just bit 0 is set, so
             // the byte count is 2 for ten coils.
             AppendWriteMultipleCoilsRequest(out, 19, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0});
         },
         {0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01}},
        {"write eight coils in one byte",
         [](Bytes& out) { AppendWriteMultipleCoilsRequest(out, 0, std::vector<bool>(8, true)); },
         {0x0F, 0x00, 0x00, 0x00, 0x08, 0x01, 0xFF}},
        {"write of 1968 coils",
         [](Bytes& out) { AppendWriteMultipleCoilsRequest(out, 0, std::vector<bool>(1968, true)); },
         Join({{0x0F}, Word(0), Word(1968), {246}, Bytes(246, 0xFF)})},
        {"mask write",
         [](Bytes& out) { AppendMaskWriteRegisterRequest(out, 4, 0x00F2, 0x0025); },
         {0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}},
        {"read's reply head",
         [](Bytes& out) { AppendReadRegistersReplyHead(out, kReadHoldingRegisters, 125); },
         {0x03, 250}},
        {"input registers' reply head",
         [](Bytes& out) { AppendReadRegistersReplyHead(out, kReadInputRegisters, 2); },
         {0x04, 4}},
        {"read coils' reply, the last byte's unused bits zero",
         [](Bytes& out) {
             // Nineteen coils need three bytes. The second eight set bits 0, 1, 3, 5 and 6, giving
             // 0x6B; the last three are 1, 0, 1, giving 0x05 with the five upper bits left at
             // zero.
             AppendReadBitsReply(out, kReadCoils,
                                 {1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1});
         },
         {0x01, 0x03, 0xCD, 0x6B, 0x05}},
        {"read discrete inputs' reply of one",
         [](Bytes& out) { AppendReadBitsReply(out, kReadDiscreteInputs, {true}); },
         {0x02, 0x01, 0x01}},
        {"set a coil's reply",
         [](Bytes& out) { AppendWriteReply(out, kWriteSingleCoil, 172, kCoilOn); },
         {0x05, 0x00, 0xAC, 0xFF, 0x00}},
        {"write coils' reply",
         [](Bytes& out) { AppendWriteReply(out, kWriteMultipleCoils, 19, 10); },
         {0x0F, 0x00, 0x13, 0x00, 0x0A}},
        {"mask write's reply",
         [](Bytes& out) {
             // The reply repeats the address and both masks, so its bytes equal those of the mask
             // write request above.
             AppendMaskWriteReply(out, {4, 0x00F2, 0x0025});
         },
         {0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25}},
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
    // The trace puts the row's name into a failure message; without it a mismatch would show two
    // byte lists and not which row they belong to.
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Built(c.build), c.bytes);
    }
}

// What a client builds, a server reads back as it was meant.
TEST(ModbusPdu, RequestsReadBackAsBuilt)
{
    // Each function is tried at its largest count, 125 registers or 2000 bits. The rows with
    // address 65535 run past the end of the address space and still have to parse: the parser
    // judges the form of the request, and does not check that address plus count stays in range.
    const std::tuple<std::uint8_t, int, int> reads[] = {
        {kReadHoldingRegisters, 0, 1},
        {kReadHoldingRegisters, 1000, 2},
        {kReadHoldingRegisters, 65535, 125},
        {kReadInputRegisters, 65535, 125},
        {kReadCoils, 0, 1},
        {kReadCoils, 19, 2000},
        {kReadDiscreteInputs, 65535, 2000},
    };
    for (const auto& [function, address, count] : reads) {
        const auto read = ParseReadRequest(
            Built([&](Bytes& out) { AppendReadRequest(out, function, address, count); }));
        // The assertion stops the test before an empty optional is dereferenced. The function code
        // is turned into an int because a std::uint8_t would be printed as a character.
        ASSERT_TRUE(read) << int{function} << " " << count;
        EXPECT_EQ(read->address, address);
        EXPECT_EQ(read->count, count);
    }
    // A single write comes back as a list of one word, the same form a multiple write gives, so
    // code behind the parsers can handle both alike.
    const auto one = ParseWriteSingleRegister(
        Built([](Bytes& out) { AppendWriteSingleRegisterRequest(out, 65535, 0xFFFF); }));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->address, 65535);
    EXPECT_EQ(one->words, std::vector<std::uint16_t>{0xFFFF});
    // The values have differing high and low bytes, so a swap on one side would show: 0x0102 would
    // come back as 0x0201. The last list has 123 words, the most one request may carry.
    for (const auto& words :
         {std::vector<std::uint16_t>{0x0102}, std::vector<std::uint16_t>{0x4020, 0x0000, 0xFFFF},
          std::vector<std::uint16_t>(123, 0x8001)}) {
        const auto several = ParseWriteMultipleRegisters(
            Built([&](Bytes& out) { AppendWriteMultipleRegistersRequest(out, 46000, words); }));
        ASSERT_TRUE(several) << words.size();
        EXPECT_EQ(several->address, 46000);
        EXPECT_EQ(several->words, words);
    }
    // On the wire the two states are 0xFF00 and 0x0000; the parser turns them back into a list
    // holding one bit.
    for (const bool on : {true, false}) {
        const auto coil = ParseWriteSingleCoil(
            Built([&](Bytes& out) { AppendWriteSingleCoilRequest(out, 65535, on); }));
        ASSERT_TRUE(coil) << on;
        EXPECT_EQ(coil->address, 65535);
        EXPECT_EQ(coil->bits, std::vector<bool>{on});
    }
    // The largest coil write, with every third bit set. Since 3 does not divide 8, neighbouring
    // bytes differ, in the repeating order 0x49, 0x92, 0x24, so bytes put in the wrong order or
    // bits counted from the wrong end would show.
    std::vector<bool> alternating(1968);
    for (std::size_t i = 0; i < alternating.size(); i += 3) {
        alternating[i] = true;
    }
    // The list of nine bits spills one bit into a second byte. The parser has to take the number
    // of bits from the count field, because the two data bytes alone would give sixteen.
    for (const auto& bits : {std::vector<bool>{true}, std::vector<bool>{0, 1, 1, 0, 1, 0, 0, 1},
                             std::vector<bool>{1, 0, 0, 0, 0, 0, 0, 0, 1}, alternating}) {
        const auto coils = ParseWriteMultipleCoils(
            Built([&](Bytes& out) { AppendWriteMultipleCoilsRequest(out, 3000, bits); }));
        ASSERT_TRUE(coils) << bits.size();
        EXPECT_EQ(coils->address, 3000);
        EXPECT_EQ(coils->bits, bits);
    }
    // The two masks differ, so a parser that exchanged them would be caught.
    const auto mask = ParseMaskWriteRegister(
        Built([](Bytes& out) { AppendMaskWriteRegisterRequest(out, 65535, 0x00F2, 0xFF25); }));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->address, 65535);
    EXPECT_EQ(mask->andMask, 0x00F2);
    EXPECT_EQ(mask->orMask, 0xFF25);
}

// The bits the AND mask has set stay; the others come from the OR mask.
TEST(ModbusPdu, AMaskWriteKeepsTheAndMasksBitsAndTakesTheRestFromTheOrMask)
{
    // Each row holds the current word, the AND mask, the OR mask and the expected result. In the
    // first, 0x12 & 0xF2 keeps 0x12, and 0x25 & ~0xF2 adds 0x05, which together make 0x17. A plain
    // OR with 0x25 would give 0x37 instead.
    const std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t> cases[] = {
        {0x0012, 0x00F2, 0x0025, 0x0017},  // the protocol's own example
        {0xABCD, 0xFFFF, 0x1234, 0xABCD},  // keeps everything
        {0xABCD, 0x0000, 0x1234, 0x1234},  // replaces everything
        {0x0000, 0xFFF7, 0x0008, 0x0008},  // sets bit 3
        {0xFFFF, 0xFFF7, 0x0000, 0xFFF7},  // clears bit 3
        {0x8000, 0x7FFF, 0xFFFF, 0x8000},  // sets bit 15, the OR mask's other bits ignored
    };
    for (const auto& [current, andMask, orMask, result] : cases) {
        EXPECT_EQ(MaskedWord(current, andMask, orMask), result)
            << std::hex << current << " " << andMask << " " << orMask;
    }
}

// Puts a read request together field by field without AppendReadRequest, so that the cases below
// can hold counts no valid request has, such as 0 or 126.
Bytes Read(int address, int count, std::uint8_t function = kReadHoldingRegisters)
{
    return Join({{function}, Word(address), Word(count)});
}
// The byte count is a parameter of its own and is not derived from `count` or `data`, so a case
// can make any of the three disagree. It goes out as one byte, so values above 255 would be cut to
// their low eight bits.
Bytes WriteMultiple(int address, int count, int byteCount, const Bytes& data,
                    std::uint8_t function = kWriteMultipleRegisters)
{
    return Join(
        {{function}, Word(address), Word(count), {static_cast<std::uint8_t>(byteCount)}, data});
}
// Multiple coil writes share the layout of multiple register writes; the function code differs,
// and the byte count then stands for packed bits, eight to a byte.
Bytes WriteCoils(int address, int count, int byteCount, const Bytes& data)
{
    return WriteMultiple(address, count, byteCount, data, kWriteMultipleCoils);
}

// The name also becomes part of the test's name, so it has to be unique within its table and made
// of letters and digits, as GoogleTest requires.
struct RefusedCase {
    const char* name;
    Bytes pdu;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the output
// would be a dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const RefusedCase& c)
{
    return os << c.name;
}

// Whether the parser of the PDU's function takes it.
bool Parses(const Bytes& pdu)
{
    // The first byte picks the parser, so the PDU must hold at least a function code. Codes not
    // listed go to ParseReadRequest, which serves the four read functions. A new function with a
    // parser of its own needs a case here, or its refusals would be tested against the wrong
    // parser.
    switch (pdu[0]) {
    case kWriteSingleRegister: return ParseWriteSingleRegister(pdu).has_value();
    case kWriteMultipleRegisters: return ParseWriteMultipleRegisters(pdu).has_value();
    case kWriteSingleCoil: return ParseWriteSingleCoil(pdu).has_value();
    case kWriteMultipleCoils: return ParseWriteMultipleCoils(pdu).has_value();
    case kMaskWriteRegister: return ParseMaskWriteRegister(pdu).has_value();
    default: return ParseReadRequest(pdu).has_value();
    }
}

class RequestsThatDoNotFitTheirFunction : public testing::TestWithParam<RefusedCase> {};

// A server answers each of these with exception 3.
TEST_P(RequestsThatDoNotFitTheirFunction, AreRefused)
{
    EXPECT_FALSE(Parses(GetParam().pdu));
}

// Most rows break one rule and keep the others, so that the refusal can be put down to that rule.
// The write of 124 registers carries its matching 248 bytes, and the write of 1969 coils its
// matching 247, which leaves the count as the fault. Nine coils need two data bytes and eight need
// one, hence the rows with a byte too few and a byte too many. For a single coil, values other
// than 0xFF00 and 0x0000 are refused.
INSTANTIATE_TEST_SUITE_P(
    ModbusPdu, RequestsThatDoNotFitTheirFunction,
    testing::Values(
        RefusedCase{"ReadOfNone", Read(0, 0)}, RefusedCase{"ReadOf126", Read(0, 126)},
        RefusedCase{"ReadOfTheMostOfACount", Read(0, 0xFFFF)},
        RefusedCase{"ReadAByteShort", {0x03, 0x00, 0x00, 0x00}},
        RefusedCase{"ReadAByteLong", Join({Read(0, 1), {0x00}})},
        RefusedCase{"ReadInputRegistersOfNone", Read(0, 0, kReadInputRegisters)},
        RefusedCase{"ReadInputRegistersOf126", Read(0, 126, kReadInputRegisters)},
        RefusedCase{"ReadInputRegistersAByteShort", {0x04, 0x00, 0x00, 0x00}},
        RefusedCase{"ReadCoilsOfNone", Read(0, 0, kReadCoils)},
        RefusedCase{"ReadCoilsOf2001", Read(0, 2001, kReadCoils)},
        RefusedCase{"ReadCoilsOfTheMostOfACount", Read(0, 0xFFFF, kReadCoils)},
        RefusedCase{"ReadCoilsAByteLong", Join({Read(0, 8, kReadCoils), {0x00}})},
        RefusedCase{"ReadDiscreteInputsOfNone", Read(0, 0, kReadDiscreteInputs)},
        RefusedCase{"ReadDiscreteInputsOf2001", Read(0, 2001, kReadDiscreteInputs)},
        RefusedCase{"ReadDiscreteInputsAByteShort", {0x02, 0x00, 0x00, 0x00}},
        RefusedCase{"WriteOneAByteShort", {0x06, 0xD7, 0x46, 0x00}},
        RefusedCase{"WriteOneAByteLong", {0x06, 0xD7, 0x46, 0x00, 0x07, 0x00}},
        RefusedCase{"WriteSeveralOfNone", WriteMultiple(0, 0, 0, {})},
        RefusedCase{"WriteSeveralOf124", WriteMultiple(0, 124, 248, Bytes(248, 0))},
        RefusedCase{"WriteSeveralWithAnOddByteCount", WriteMultiple(0, 2, 3, Bytes(3, 0))},
        RefusedCase{"WriteSeveralWithTheByteCountOfAnotherCount",
                    WriteMultiple(0, 2, 2, Bytes(2, 0))},
        RefusedCase{"WriteSeveralWithFewerBytesThanCounted", WriteMultiple(0, 2, 4, Bytes(2, 0))},
        RefusedCase{"WriteSeveralWithMoreBytesThanCounted", WriteMultiple(0, 2, 4, Bytes(5, 0))},
        RefusedCase{"WriteSeveralWithNoByteCount", {0x10, 0xB3, 0xB0, 0x00, 0x01}},
        RefusedCase{"WriteSeveralOfOnlyAFunctionCode", {0x10}},
        RefusedCase{"SetACoilWithOne", {0x05, 0x00, 0xAC, 0x00, 0x01}},
        RefusedCase{"SetACoilWithAllBits", {0x05, 0x00, 0xAC, 0xFF, 0xFF}},
        RefusedCase{"SetACoilWithTheBytesSwapped", {0x05, 0x00, 0xAC, 0x00, 0xFF}},
        RefusedCase{"SetACoilWithFF01", {0x05, 0x00, 0xAC, 0xFF, 0x01}},
        RefusedCase{"SetACoilAByteShort", {0x05, 0x00, 0xAC, 0xFF}},
        RefusedCase{"SetACoilAByteLong", {0x05, 0x00, 0xAC, 0xFF, 0x00, 0x00}},
        RefusedCase{"WriteCoilsOfNone", WriteCoils(0, 0, 0, {})},
        RefusedCase{"WriteCoilsOf1969", WriteCoils(0, 1969, 247, Bytes(247, 0))},
        RefusedCase{"WriteCoilsWithAByteTooFew", WriteCoils(0, 9, 1, Bytes(1, 0))},
        RefusedCase{"WriteCoilsWithAByteTooMany", WriteCoils(0, 8, 2, Bytes(2, 0))},
        RefusedCase{"WriteCoilsWithFewerBytesThanCounted", WriteCoils(0, 10, 2, Bytes(1, 0))},
        RefusedCase{"WriteCoilsWithMoreBytesThanCounted", WriteCoils(0, 10, 2, Bytes(3, 0))},
        RefusedCase{"WriteCoilsWithNoByteCount", {0x0F, 0x00, 0x13, 0x00, 0x0A}},
        RefusedCase{"WriteCoilsOfOnlyAFunctionCode", {0x0F}},
        RefusedCase{"MaskWriteAByteShort", {0x16, 0x00, 0x04, 0x00, 0xF2, 0x00}},
        RefusedCase{"MaskWriteAByteLong", {0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25, 0x00}},
        RefusedCase{"MaskWriteWithoutItsOrMask", {0x16, 0x00, 0x04, 0x00, 0xF2}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A request, a reply to it, and what the client should make of the pair. Rows that do not expect
// an exception leave the code at its default, and the test does not compare it for them.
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
    // The request is passed without a size, so CheckReply has to rely on it being well formed. The
    // reply comes with its size, which may be 0 as in the row named Empty, so the size has to be
    // looked at before any reply byte is read.
    const ReplyCheck check = CheckReply(c.request.data(), c.reply.data(), c.reply.size());
    EXPECT_EQ(check.verdict, c.verdict);
    if (c.verdict == ReplyCheck::Verdict::Exception) {
        EXPECT_EQ(check.exception, c.exception);
    }
    // A reply accepted as the answer must have the very size AnswerPduBytes foretells from the
    // request. For the read of two registers that is function code, byte count and four data
    // bytes: 6.
    if (c.verdict == ReplyCheck::Verdict::Answer) {
        EXPECT_EQ(AnswerPduBytes(c.request.data()), c.reply.size());
    }
}

using V = ReplyCheck::Verdict;
// The requests the replies below are checked against. They are complete PDUs, since an echoing
// function's answer is compared with the request's own bytes.
const Bytes kReadTwo = Read(1000, 2);
const Bytes kWriteOne{0x06, 0xD7, 0x46, 0x12, 0x34};
const Bytes kWriteTwo = WriteMultiple(1000, 2, 4, {0x40, 0x20, 0x00, 0x00});
const Bytes kReadTenCoils = Read(19, 10, kReadCoils);
const Bytes kReadEightInputs = Read(0, 8, kReadDiscreteInputs);
const Bytes kReadTwoInputRegisters = Read(8, 2, kReadInputRegisters);
const Bytes kSetCoil{0x05, 0x00, 0xAC, 0xFF, 0x00};
// This request has eight bytes but its answer has five: function, address and count come back,
// while the byte count and the data do not.
const Bytes kWriteTenCoils = WriteCoils(19, 10, 2, {0xCD, 0x01});
const Bytes kMaskWrite{0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x25};

// A read's answer must have the right size and also the right byte count: a row with all six bytes
// but a byte count of 2 is malformed. Single and mask writes must be echoed byte for byte, while
// multiple writes answer with their first five bytes, so a full echo is malformed. An exception is
// exactly two bytes, the request's function code with the top bit set and then the code: 0x03
// gives 0x83. Codes without a name, even 0, still count as exceptions, so the verdict has to be
// asked and not the code.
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
            "WriteTwoAnsweredAsWriteOne", kWriteTwo, {0x06, 0x03, 0xE8, 0x00, 0x02}, V::Malformed},
        ReplyCase{"ReadCoilsAnswered", kReadTenCoils, {0x01, 0x02, 0xCD, 0x01}, V::Answer},
        ReplyCase{"ReadCoilsAByteShort", kReadTenCoils, {0x01, 0x01, 0xCD}, V::Malformed},
        ReplyCase{"ReadCoilsWithAByteCountOfOtherData",
                  kReadTenCoils,
                  {0x01, 0x01, 0xCD, 0x01},
                  V::Malformed},
        ReplyCase{"ReadCoilsAnsweredAsDiscreteInputs",
                  kReadTenCoils,
                  {0x02, 0x02, 0xCD, 0x01},
                  V::Malformed},
        ReplyCase{
            "ReadCoilsRefused", kReadTenCoils, {0x81, 0x02}, V::Exception, kIllegalDataAddress},
        ReplyCase{
            "ReadDiscreteInputsAnsweredInOneByte", kReadEightInputs, {0x02, 0x01, 0xFF}, V::Answer},
        ReplyCase{"ReadDiscreteInputsWithAByteMore",
                  kReadEightInputs,
                  {0x02, 0x02, 0xFF, 0x00},
                  V::Malformed},
        ReplyCase{"ReadInputRegistersAnswered",
                  kReadTwoInputRegisters,
                  {0x04, 0x04, 0x43, 0x66, 0x80, 0x00},
                  V::Answer},
        ReplyCase{"ReadInputRegistersAnsweredAsHolding",
                  kReadTwoInputRegisters,
                  {0x03, 0x04, 0x43, 0x66, 0x80, 0x00},
                  V::Malformed},
        ReplyCase{"ReadInputRegistersUnsupported",
                  kReadTwoInputRegisters,
                  {0x84, 0x01},
                  V::Exception,
                  kIllegalFunction},
        ReplyCase{"SetCoilEchoed", kSetCoil, kSetCoil, V::Answer},
        ReplyCase{"SetCoilEchoedAsCleared", kSetCoil, {0x05, 0x00, 0xAC, 0x00, 0x00}, V::Malformed},
        ReplyCase{"SetCoilRefused", kSetCoil, {0x85, 0x03}, V::Exception, kIllegalDataValue},
        ReplyCase{"WriteCoilsAnswered", kWriteTenCoils, {0x0F, 0x00, 0x13, 0x00, 0x0A}, V::Answer},
        ReplyCase{"WriteCoilsAnsweredWithAnotherCount",
                  kWriteTenCoils,
                  {0x0F, 0x00, 0x13, 0x00, 0x08},
                  V::Malformed},
        ReplyCase{"WriteCoilsEchoedWhole", kWriteTenCoils, kWriteTenCoils, V::Malformed},
        ReplyCase{"MaskWriteEchoed", kMaskWrite, kMaskWrite, V::Answer},
        ReplyCase{"MaskWriteEchoedWithAnotherOrMask",
                  kMaskWrite,
                  {0x16, 0x00, 0x04, 0x00, 0xF2, 0x00, 0x24},
                  V::Malformed},
        ReplyCase{"MaskWriteEchoedWithoutItsOrMask",
                  kMaskWrite,
                  {0x16, 0x00, 0x04, 0x00, 0xF2},
                  V::Malformed},
        ReplyCase{
            "MaskWriteUnsupported", kMaskWrite, {0x96, 0x01}, V::Exception, kIllegalFunction}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST(ModbusPdu, AReadsAnswerSizeAndWordsOrBitsFollowItsCount)
{
    // Register answers take two bytes plus two for each register: 1 gives 4, and 125 gives 252.
    EXPECT_EQ(AnswerPduBytes(Read(0, 1).data()), 4u);
    EXPECT_EQ(AnswerPduBytes(Read(0, 125).data()), 252u);
    EXPECT_EQ(AnswerPduBytes(kWriteOne.data()), 5u);
    EXPECT_EQ(AnswerPduBytes(kWriteTwo.data()), 5u);
    EXPECT_EQ(AnswerPduBytes(Read(0, 125, kReadInputRegisters).data()), 252u);
    // Bit answers take two bytes plus one for each eight bits begun: 1 and 8 bits both give 3, 9
    // bits give 4, and 2000 bits give 252. The sizes of write answers do not depend on a count: 5
    // bytes, or 7 for a mask write with its second mask.
    EXPECT_EQ(AnswerPduBytes(Read(0, 1, kReadCoils).data()), 3u);
    EXPECT_EQ(AnswerPduBytes(Read(0, 8, kReadCoils).data()), 3u);
    EXPECT_EQ(AnswerPduBytes(Read(0, 9, kReadDiscreteInputs).data()), 4u);
    EXPECT_EQ(AnswerPduBytes(Read(0, 2000, kReadDiscreteInputs).data()), 252u);
    EXPECT_EQ(AnswerPduBytes(kSetCoil.data()), 5u);
    EXPECT_EQ(AnswerPduBytes(kWriteTenCoils.data()), 5u);
    EXPECT_EQ(AnswerPduBytes(kMaskWrite.data()), 7u);

    const Bytes reply{0x03, 0x06, 0x12, 0x34, 0x00, 0xFF, 0x80, 0x00};
    // ReadReplyWords writes through a plain pointer, so the vector must have its three elements
    // beforehand. The words start after the function code and the byte count.
    std::vector<std::uint16_t> words(3);
    ReadReplyWords(reply.data(), 3, words.data());
    EXPECT_EQ(words, (std::vector<std::uint16_t>{0x1234, 0x00FF, 0x8000}));

    const Bytes bits{0x01, 0x03, 0xCD, 0x6B, 0x05};
    EXPECT_EQ(ReadReplyBits(bits.data(), 19),
              (std::vector<bool>{1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1}));
    // Fewer bits may be asked for than the reply holds. The lowest three bits of 0xCD are 1, 0, 1,
    // and the list has the size asked for, not that of whole bytes.
    EXPECT_EQ(ReadReplyBits(bits.data(), 3), (std::vector<bool>{1, 0, 1}));
}

}  // namespace
