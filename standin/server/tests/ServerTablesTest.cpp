// The four tables a map describes, as the server answers them: each
// function on its own table, bits packed, registers described by bit rows,
// and what no function may write.
#include "FourTables.h"
#include "RequestHandler.h"
#include "support/FrameBytes.h"

#include "registers/RegisterStore.h"
#include "status/Status.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace corvane_sim;

namespace {

using support::Bytes;
using support::Join;
using support::Word;

Bytes Read(int function, int address, int count)
{
    return Join({{static_cast<std::uint8_t>(function)}, Word(address), Word(count)});
}

Bytes WriteOne(int function, int address, int value)
{
    return Join({{static_cast<std::uint8_t>(function)}, Word(address), Word(value)});
}

Bytes WriteCoils(int address, int count, const Bytes& packed)
{
    return Join(
        {{0x0F}, Word(address), Word(count), {static_cast<std::uint8_t>(packed.size())}, packed});
}

Bytes WriteWords(int address, const std::vector<int>& words)
{
    Bytes data;
    for (const int w : words) {
        data = Join({data, Word(w)});
    }
    return Join({{0x10},
                 Word(address),
                 Word(static_cast<int>(words.size())),
                 {static_cast<std::uint8_t>(data.size())},
                 data});
}

Bytes MaskWrite(int address, int andMask, int orMask)
{
    return Join({{0x16}, Word(address), Word(andMask), Word(orMask)});
}

class FourTables : public testing::Test {
protected:
    FourTables()
        : map_(server_tests::FourTablesMap()),
          store_(MakeMemoryStore(0, map_, server_tests::Defaults(map_))),
          server_(map_, *store_, *store_)
    {
    }

    Bytes Answer(const Bytes& pdu)
    {
        Bytes reply;
        AppendReplyPdu(server_, pdu, reply);
        return reply;
    }

    RegisterMap map_;
    std::unique_ptr<RegisterStore> store_;
    RegisterServer server_;
};

struct ReadCase {
    const char* name;
    Bytes request;
    Bytes reply;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c)
{
    return os << c.name;
}

class Reads : public FourTables, public testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, AnswerFromTheTableTheirFunctionNames)
{
    EXPECT_EQ(Answer(GetParam().request), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Server, Reads,
    testing::Values(
        // Holding registers (3): the row's byte order on the wire.
        ReadCase{"HoldingAcrossRegisters", Read(3, 0, 3), {0x03, 0x06, 0x12, 0x34, 0, 2, 0, 1}},
        ReadCase{"HoldingFromInsideARegister", Read(3, 2, 2), {0x03, 0x04, 0, 1, 0, 7}},
        ReadCase{"HoldingIntoAGap", Read(3, 0, 5), {0x83, 0x02}},
        ReadCase{"HoldingWhereOnlyInputRegistersAre", Read(3, 5, 1), {0x83, 0x02}},
        // A word of bit rows: the write-only and unnamed bits read 0.
        ReadCase{"HoldingBitRows", Read(3, 10, 1), {0x03, 0x02, 0x80, 0x01}},
        ReadCase{"HoldingBitRowsAndTheGapAfter", Read(3, 10, 2), {0x83, 0x02}},
        ReadCase{"HoldingTheGapBeforeBitRows", Read(3, 9, 2), {0x83, 0x02}},
        // Input registers (4): a table of their own at the same addresses.
        ReadCase{"Input", Read(4, 0, 3), {0x04, 0x06, 0xFF, 0x83, 0x3F, 0x80, 0, 0}},
        ReadCase{"InputBitRows", Read(4, 5, 1), {0x04, 0x02, 0x00, 0x12}},
        ReadCase{"InputWhereOnlyHoldingOnesAre", Read(4, 3, 1), {0x84, 0x02}},
        ReadCase{"InputIntoAGap", Read(4, 30, 2), {0x84, 0x02}},
        // Coils (1), packed first bit lowest, the last byte padded with 0.
        ReadCase{"Coils", Read(1, 0, 5), {0x01, 0x01, 0x0D}},
        ReadCase{"CoilsWithAReadOnlyOne", Read(1, 0, 6), {0x01, 0x01, 0x2D}},
        ReadCase{"ElevenCoils", Read(1, 7, 11), {0x01, 0x02, 0x55, 0x05}},
        ReadCase{"NineCoils", Read(1, 8, 9), {0x01, 0x02, 0xAA, 0x00}},
        ReadCase{"CoilsIntoAGap", Read(1, 4, 3), {0x81, 0x02}},
        ReadCase{"AWriteOnlyCoil", Read(1, 17, 2), {0x81, 0x02}},
        ReadCase{"CoilsWhereOnlyDiscreteInputsAre", Read(2, 6, 1), {0x02, 0x01, 0x01}},
        // Discrete inputs (2).
        ReadCase{"DiscreteInputs", Read(2, 0, 10), {0x02, 0x02, 0x4B, 0x03}},
        ReadCase{"ThreeDiscreteInputs", Read(2, 7, 3), {0x02, 0x01, 0x06}},
        ReadCase{"DiscreteInputsIntoAGap", Read(2, 8, 3), {0x82, 0x02}},
        ReadCase{"DiscreteInputsWhereOnlyCoilsAre", Read(2, 12, 1), {0x82, 0x02}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A write's reply, and what a read then answers.
struct WriteCase {
    const char* name;
    Bytes request;
    Bytes reply;
    Bytes read;
    Bytes readReply;
};

std::ostream& operator<<(std::ostream& os, const WriteCase& c)
{
    return os << c.name;
}

class Writes : public FourTables, public testing::WithParamInterface<WriteCase> {};

TEST_P(Writes, ChangeWhatTheirTableAllows)
{
    const WriteCase& c = GetParam();
    EXPECT_EQ(Answer(c.request), c.reply);
    EXPECT_EQ(Answer(c.read), c.readReply);
}

const Bytes kRefusedCoil{0x85, 0x02};
const Bytes kRefusedRegister{0x86, 0x02};

INSTANTIATE_TEST_SUITE_P(
    Server, Writes,
    testing::Values(
        // Coils: 5 takes FF00 or 0000 only, 15 any count.
        WriteCase{"CoilOn",
                  WriteOne(5, 1, 0xFF00),
                  WriteOne(5, 1, 0xFF00),
                  Read(1, 0, 5),
                  {0x01, 0x01, 0x0F}},
        WriteCase{"CoilOff",
                  WriteOne(5, 0, 0x0000),
                  WriteOne(5, 0, 0x0000),
                  Read(1, 0, 5),
                  {0x01, 0x01, 0x0C}},
        WriteCase{"CoilToAnotherValue",
                  WriteOne(5, 1, 0x0001),
                  {0x85, 0x03},
                  Read(1, 0, 5),
                  {0x01, 0x01, 0x0D}},
        WriteCase{"ElevenCoils",
                  WriteCoils(7, 11, {0xAA, 0x02}),
                  Join({{0x0F}, Word(7), Word(11)}),
                  Read(1, 7, 11),
                  {0x01, 0x02, 0xAA, 0x02}},
        WriteCase{"AWriteOnlyCoil",
                  WriteOne(5, 18, 0xFF00),
                  WriteOne(5, 18, 0xFF00),
                  Read(1, 17, 1),
                  {0x01, 0x01, 0x01}},
        WriteCase{"AReadOnlyCoil",
                  WriteOne(5, 5, 0x0000),
                  kRefusedCoil,
                  Read(1, 5, 1),
                  {0x01, 0x01, 0x01}},
        WriteCase{"CoilsWithAReadOnlyOne",
                  WriteCoils(4, 2, {0x01}),
                  {0x8F, 0x02},
                  Read(1, 0, 6),
                  {0x01, 0x01, 0x2D}},
        WriteCase{"CoilsIntoAGap",
                  WriteCoils(3, 4, {0x00}),
                  {0x8F, 0x02},
                  Read(1, 0, 5),
                  {0x01, 0x01, 0x0D}},
        // Discrete inputs and input registers are read-only tables: no
        // write function reaches them, so a write there finds nothing.
        WriteCase{"CoilWhereADiscreteInputIs",
                  WriteOne(5, 6, 0x0000),
                  kRefusedCoil,
                  Read(2, 6, 1),
                  {0x02, 0x01, 0x01}},
        WriteCase{"RegisterWhereAnInputRegisterIs",
                  WriteOne(6, 30, 1),
                  kRefusedRegister,
                  Read(4, 30, 1),
                  {0x04, 0x02, 0x00, 0x09}},
        WriteCase{"RegistersWhereInputRegistersAre",
                  WriteWords(30, {1}),
                  {0x90, 0x02},
                  Read(4, 30, 1),
                  {0x04, 0x02, 0x00, 0x09}},
        WriteCase{"InputBitRows",
                  WriteOne(6, 5, 0),
                  kRefusedRegister,
                  Read(4, 5, 1),
                  {0x04, 0x02, 0x00, 0x12}},
        WriteCase{"MaskWriteOfInputBitRows",
                  MaskWrite(5, 0, 0),
                  {0x96, 0x02},
                  Read(4, 5, 1),
                  {0x04, 0x02, 0x00, 0x12}},
        WriteCase{"MaskWriteOfAnInputRegister",
                  MaskWrite(30, 0, 0),
                  {0x96, 0x02},
                  Read(4, 30, 1),
                  {0x04, 0x02, 0x00, 0x09}},
        // Holding registers: whole, in the row's byte order, read-only refused.
        WriteCase{"Registers",
                  WriteWords(0, {0xBEEF, 0x0004, 0x0003}),
                  Join({{0x10}, Word(0), Word(3)}),
                  Read(3, 0, 3),
                  {0x03, 0x06, 0xBE, 0xEF, 0, 4, 0, 3}},
        WriteCase{"ARegistersSecondWord",
                  WriteOne(6, 2, 5),
                  {0x86, 0x03},
                  Read(3, 1, 2),
                  {0x03, 0x04, 0, 2, 0, 1}},
        WriteCase{"AReadOnlyRegister",
                  WriteOne(6, 3, 5),
                  kRefusedRegister,
                  Read(3, 3, 1),
                  {0x03, 0x02, 0, 7}},
        // Raw values, clipped to the raw range the scaled bounds give.
        WriteCase{"AScaledRegisterInRange",
                  WriteOne(6, 20, 1234),
                  WriteOne(6, 20, 1234),
                  Read(3, 20, 1),
                  {0x03, 0x02, 0x04, 0xD2}},
        WriteCase{"AScaledRegisterPastItsMax",
                  WriteOne(6, 20, 9999),
                  WriteOne(6, 20, 9999),
                  Read(3, 20, 1),
                  {0x03, 0x02, 0x13, 0x88}},
        WriteCase{"AScaledRegisterAtItsMax",
                  WriteOne(6, 21, 3),
                  WriteOne(6, 21, 3),
                  Read(3, 21, 1),
                  {0x03, 0x02, 0x00, 0x03}},
        WriteCase{"AScaledRegisterJustPastItsMax",
                  WriteOne(6, 21, 4),
                  WriteOne(6, 21, 4),
                  Read(3, 21, 1),
                  {0x03, 0x02, 0x00, 0x03}},
        // A BOOL register's word is 0 or 1.
        WriteCase{"ABoolRegister",
                  WriteOne(6, 22, 1),
                  WriteOne(6, 22, 1),
                  Read(3, 22, 1),
                  {0x03, 0x02, 0x00, 0x01}},
        WriteCase{"ABoolRegisterWith2",
                  WriteOne(6, 22, 2),
                  {0x86, 0x03},
                  Read(3, 22, 1),
                  {0x03, 0x02, 0x00, 0x00}},
        WriteCase{"ABoolRegisterMaskedTo1",
                  MaskWrite(22, 0xFFFE, 0x0001),
                  MaskWrite(22, 0xFFFE, 0x0001),
                  Read(3, 22, 1),
                  {0x03, 0x02, 0x00, 0x01}},
        WriteCase{"ABoolRegisterMaskedTo2",
                  MaskWrite(22, 0xFFFD, 0x0002),
                  {0x96, 0x03},
                  Read(3, 22, 1),
                  {0x03, 0x02, 0x00, 0x00}},
        // Bit rows: each writable row takes its bit; the read-only FAULT,
        // the write-only RESET (which reads 0) and unnamed bits keep nothing.
        WriteCase{"BitRowsAllSet",
                  WriteOne(6, 10, 0xFFFF),
                  WriteOne(6, 10, 0xFFFF),
                  Read(3, 10, 1),
                  {0x03, 0x02, 0x80, 0x09}},
        WriteCase{"BitRowsAllCleared",
                  WriteWords(10, {0x0000}),
                  Join({{0x10}, Word(10), Word(1)}),
                  Read(3, 10, 1),
                  {0x03, 0x02, 0x80, 0x00}},
        WriteCase{"BitRowsWithTheGapAfter",
                  WriteWords(10, {0, 0}),
                  {0x90, 0x02},
                  Read(3, 10, 1),
                  {0x03, 0x02, 0x80, 0x01}},
        WriteCase{"BitRowsMaskedSetAndCleared",
                  MaskWrite(10, 0xFFF6, 0x0008),
                  MaskWrite(10, 0xFFF6, 0x0008),
                  Read(3, 10, 1),
                  {0x03, 0x02, 0x80, 0x08}},
        WriteCase{"BitRowsMaskedAllKept",
                  MaskWrite(10, 0xFFFF, 0x0009),
                  MaskWrite(10, 0xFFFF, 0x0009),
                  Read(3, 10, 1),
                  {0x03, 0x02, 0x80, 0x01}},
        WriteCase{"BitRowsMaskedAllReplaced",
                  MaskWrite(10, 0x0000, 0x7FFE),
                  MaskWrite(10, 0x0000, 0x7FFE),
                  Read(3, 10, 1),
                  {0x03, 0x02, 0x80, 0x08}},
        WriteCase{"BitRowsMaskedTheReadOnlyBit",
                  MaskWrite(10, 0x7FFF, 0x0000),
                  MaskWrite(10, 0x7FFF, 0x0000),
                  Read(3, 10, 1),
                  {0x03, 0x02, 0x80, 0x01}},
        WriteCase{"MaskWriteOfAReadOnlyRegister",
                  MaskWrite(3, 0, 0),
                  {0x96, 0x02},
                  Read(3, 3, 1),
                  {0x03, 0x02, 0, 7}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Two writes in a row, each from what the other left: a bit row keeps its
// own value, so the next word is made from it.
TEST_F(FourTables, BitRowsKeepEachBitBetweenWrites)
{
    EXPECT_EQ(Answer(MaskWrite(10, 0xFFFF & ~0x0008, 0x0008)), MaskWrite(10, 0xFFF7, 0x0008));
    EXPECT_EQ(Answer(MaskWrite(10, 0xFFFE, 0x0000)), MaskWrite(10, 0xFFFE, 0x0000));
    EXPECT_EQ(Answer(Read(3, 10, 1)), (Bytes{0x03, 0x02, 0x80, 0x08}));
    EXPECT_EQ(store_->Load(*map_.FindByName("REVERSE")), RawValues{1});
    EXPECT_EQ(store_->Load(*map_.FindByName("RUN")), RawValues{0});
}

// A store that cannot give or keep values: a state file unreadable, or a
// lock another program holds.
class FailingStore final : public RegisterStore {
public:
    explicit FailingStore(Status status) : status_(status) {}
    RawValues Load(const Register&) const override { throw Failure(status_); }
    void Save(const Register&, const RawValues&) override { throw Failure(status_); }

private:
    Status status_;
};

TEST(FourTablesOfAFailingStore, AnswerItsExceptionOnEveryTable)
{
    const RegisterMap map = server_tests::FourTablesMap();
    struct Failing {
        Status status;
        std::uint8_t exception;
    };
    for (const Failing f :
         {Failing{Status::StateUnreadable, 0x04}, Failing{Status::ModbusDeviceBusy, 0x06}}) {
        FailingStore store(f.status);
        RegisterServer server(map, store, store);
        for (const Bytes& request : {
                 Read(1, 0, 5),
                 Read(2, 0, 10),
                 Read(3, 10, 1),
                 Read(4, 5, 1),
                 WriteOne(5, 1, 0xFF00),
                 WriteCoils(7, 11, {0xAA, 0x02}),
                 WriteOne(6, 10, 1),
                 WriteWords(0, {1, 2, 3}),
                 MaskWrite(10, 0, 1),
                 MaskWrite(0, 0, 1),
             }) {
            SCOPED_TRACE(testing::PrintToString(request));
            Bytes reply;
            AppendReplyPdu(server, request, reply);
            EXPECT_EQ(reply, (Bytes{static_cast<std::uint8_t>(request[0] | 0x80), f.exception}));
        }
    }
}

}  // namespace
