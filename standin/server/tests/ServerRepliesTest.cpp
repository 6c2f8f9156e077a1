// The server's replies without sockets: requests answered from a simulated
// device held in memory.
#include "RequestHandler.h"
#include "support/FrameBytes.h"

#include "library/DeviceIdentity.h"
#include "library/DeviceTable.h"
#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace corvane_sim;

namespace {

using support::Bytes;
using support::Header;
using support::Join;
using support::ReadRequest;
using support::Word;
using support::WriteMultipleRequest;

// A device in memory, served as a server would serve it.
class Replies : public testing::Test {
protected:
    Replies()
        : store_(
              MakeMemoryStore(SimulatedDevices().at(1).serialNumber, StandardRegisterMap(),
                              InitialValueArray(SimulatedDevices().at(1), StandardRegisterMap()))),
          server_(std::make_unique<RegisterServer>(StandardRegisterMap(), *store_, *store_))
    {
    }

    // The reply PDU to `pdu`, after checking the header around it.
    Bytes Answer(const Bytes& pdu)
    {
        const Bytes reply = AnswerRequest(*server_, TcpAdu{0xBEEF, 0, 0x42, pdu});
        if (reply.size() < kMbapHeaderBytes) {
            ADD_FAILURE() << "no reply";
            return {};
        }
        const Bytes body(reply.begin() + kMbapHeaderBytes, reply.end());
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + kMbapHeaderBytes),
                  Header(0xBEEF, 0, static_cast<int>(body.size()) + 1, 0x42));
        return body;
    }

    std::unique_ptr<RegisterStore> store_;
    std::unique_ptr<RegisterServer> server_;
};

struct ReplyCase {
    const char* name;
    Bytes request;
    Bytes reply;
};

TEST_F(Replies, FollowTheRequestsFunctionAndLimits)
{
    const ReplyCase cases[] = {
        {"read", ReadRequest(55110, 1), {0x03, 0x02, 0x12, 0x34}},
        {"read of 125 counts; the map ends first", ReadRequest(46000, 125), {0x83, 0x02}},
        {"read of 126", ReadRequest(46000, 126), {0x83, 0x03}},
        {"read of none", ReadRequest(46000, 0), {0x83, 0x03}},
        {"read one byte short", {0x03, 0xD7, 0x46, 0x00}, {0x83, 0x03}},
        {"read one byte long", Join({ReadRequest(55110, 1), {0x00}}), {0x83, 0x03}},
        {"write one", {0x06, 0xD7, 0x46, 0x00, 0x07}, {0x06, 0xD7, 0x46, 0x00, 0x07}},
        {"write one byte long", {0x06, 0xD7, 0x46, 0x00, 0x07, 0x00}, {0x86, 0x03}},
        {"write two",
         WriteMultipleRequest(1000, 2, 4, {0x40, 0x20, 0x00, 0x00}),
         {0x10, 0x03, 0xE8, 0x00, 0x02}},
        {"write of 123 counts; the map ends first",
         WriteMultipleRequest(46000, 123, 246, Bytes(246, 0)),
         {0x90, 0x02}},
        {"write of 124", WriteMultipleRequest(46000, 124, 248, Bytes(248, 0)), {0x90, 0x03}},
        {"write of none", WriteMultipleRequest(46000, 0, 0, {}), {0x90, 0x03}},
        {"write with an odd byte count",
         WriteMultipleRequest(46000, 2, 3, Bytes(3, 0)),
         {0x90, 0x03}},
        {"write with fewer bytes than counted",
         WriteMultipleRequest(46000, 2, 4, Bytes(2, 0)),
         {0x90, 0x03}},
        {"write with more bytes than counted",
         WriteMultipleRequest(1000, 2, 4, {0x40, 0x20, 0x00, 0x00, 0x00}),
         {0x90, 0x03}},
        {"write without a byte count", {0x10, 0xB3, 0xB0, 0x00, 0x01}, {0x90, 0x03}},
        {"function 0", {0x00}, {0x80, 0x01}},
        {"input registers: the map has none", Join({{0x04}, Word(0), Word(1)}), {0x84, 0x02}},
        {"input registers where holding ones are",
         Join({{0x04}, Word(55110), Word(1)}),
         {0x84, 0x02}},
        {"input registers, 126", Join({{0x04}, Word(0), Word(126)}), {0x84, 0x03}},
        {"input registers a byte short", {0x04, 0x00, 0x00, 0x00}, {0x84, 0x03}},
        {"coils: the map has none", Join({{0x01}, Word(55110), Word(1)}), {0x81, 0x02}},
        {"coils, 2000", Join({{0x01}, Word(0), Word(2000)}), {0x81, 0x02}},
        {"coils, 2001", Join({{0x01}, Word(0), Word(2001)}), {0x81, 0x03}},
        {"coils, none", Join({{0x01}, Word(0), Word(0)}), {0x81, 0x03}},
        {"discrete inputs: the map has none", Join({{0x02}, Word(0), Word(8)}), {0x82, 0x02}},
        {"discrete inputs, 2001", Join({{0x02}, Word(0), Word(2001)}), {0x82, 0x03}},
        {"set a coil: the map has none", {0x05, 0xD7, 0x46, 0xFF, 0x00}, {0x85, 0x02}},
        {"set a coil to 2", {0x05, 0xD7, 0x46, 0x00, 0x02}, {0x85, 0x03}},
        {"set a coil to 0x00FF", {0x05, 0xD7, 0x46, 0x00, 0xFF}, {0x85, 0x03}},
        {"set a coil, a byte short", {0x05, 0xD7, 0x46, 0xFF}, {0x85, 0x03}},
        {"write coils: the map has none",
         Join({{0x0F}, Word(55110), Word(10), {0x02, 0xCD, 0x01}}),
         {0x8F, 0x02}},
        {"write coils, 1969",
         Join({{0x0F}, Word(0), Word(1969), {247}, Bytes(247, 0)}),
         {0x8F, 0x03}},
        {"write coils with a byte too many",
         Join({{0x0F}, Word(0), Word(8), {0x02, 0xFF, 0x00}}),
         {0x8F, 0x03}},
        {"function 7", {0x07}, {0x87, 0x01}},
        {"function 0x17",
         Join({{0x17}, Word(0), Word(1), Word(0), Word(1), {0x02, 0x00, 0x00}}),
         {0x97, 0x01}},
        {"function 0x7F", {0x7F}, {0xFF, 0x01}},
        {"function 0x80", {0x80}, {0x80, 0x01}},
        {"function 0x83", Join({{0x83}, Word(55110), Word(1)}), {0x83, 0x01}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Answer(c.request), c.reply);
    }
    // The writes that were answered took effect.
    EXPECT_EQ(Answer(ReadRequest(55110, 1)), (Bytes{0x03, 0x02, 0x00, 0x07}));
    EXPECT_EQ(Answer(ReadRequest(1000, 2)), (Bytes{0x03, 0x04, 0x40, 0x20, 0x00, 0x00}));
}

// A device's own map with one-word registers of each access, one whose
// range is less than its type's, and one of two words.
class MaskWrites : public testing::Test {
protected:
    static Register Reg(const char* name, int address, DataType type, Access access, double max,
                        double value)
    {
        return Register{name, address, type, access, 0, max, value, 1};
    }

    MaskWrites()
        : map_({Reg("STATUS", 10, DataType::UInt16, Access::ReadWrite, 65535, 0x8001),
                Reg("PERCENT", 11, DataType::UInt16, Access::ReadWrite, 100, 50),
                Reg("WIDE", 12, DataType::UInt32, Access::ReadWrite, 4294967295.0, 0x00010002),
                Reg("MEASURED", 20, DataType::UInt16, Access::Read, 65535, 0x00FF),
                Reg("COMMAND", 21, DataType::UInt16, Access::Write, 65535, 0)})
    {
        ValueArray initial(map_.ValueCount());
        for (const Register& reg : map_.Registers()) {
            initial[map_.FirstValue(reg)] = reg.defaultValue;
        }
        store_ = MakeMemoryStore(0, map_, initial);
        server_ = std::make_unique<RegisterServer>(map_, *store_, *store_);
    }

    Bytes Answer(const Bytes& pdu)
    {
        Bytes reply;
        AppendReplyPdu(*server_, pdu, reply);
        return reply;
    }

    RegisterMap map_;
    std::unique_ptr<RegisterStore> store_;
    std::unique_ptr<RegisterServer> server_;
};

Bytes MaskWrite(int address, int andMask, int orMask)
{
    return Join({{0x16}, Word(address), Word(andMask), Word(orMask)});
}

// A mask write's reply, and what the device's registers read after it.
struct MaskWriteCase {
    const char* name;
    Bytes request;
    Bytes reply;
    std::vector<int> words;  // registers 10, 11, 12 and 13 after it
};

std::ostream& operator<<(std::ostream& os, const MaskWriteCase& c)
{
    return os << c.name;
}

class MaskWriteReplies : public MaskWrites, public testing::WithParamInterface<MaskWriteCase> {};

TEST_P(MaskWriteReplies, ChangeOnlyTheBitsTheyName)
{
    const MaskWriteCase& c = GetParam();
    EXPECT_EQ(Answer(c.request), c.reply);
    Bytes expected{0x03, 0x08};
    for (const int word : c.words) {
        expected = Join({expected, Word(word)});
    }
    EXPECT_EQ(Answer(ReadRequest(10, 4)), expected);
}

const std::vector<int> kUnchanged{0x8001, 50, 0x0001, 0x0002};

INSTANTIATE_TEST_SUITE_P(
    MaskWrites, MaskWriteReplies,
    testing::Values(
        MaskWriteCase{"SetsABit",
                      MaskWrite(10, 0xFFF7, 0x0008),
                      MaskWrite(10, 0xFFF7, 0x0008),
                      {0x8009, 50, 0x0001, 0x0002}},
        MaskWriteCase{"ClearsABit",
                      MaskWrite(10, 0x7FFF, 0x0000),
                      MaskWrite(10, 0x7FFF, 0x0000),
                      {0x0001, 50, 0x0001, 0x0002}},
        MaskWriteCase{"KeepsEverything", MaskWrite(10, 0xFFFF, 0x1234),
                      MaskWrite(10, 0xFFFF, 0x1234), kUnchanged},
        MaskWriteCase{"ReplacesEverything",
                      MaskWrite(10, 0x0000, 0x1234),
                      MaskWrite(10, 0x0000, 0x1234),
                      {0x1234, 50, 0x0001, 0x0002}},
        MaskWriteCase{"IsClippedToTheRegistersRange",
                      MaskWrite(11, 0x0000, 0x00FF),
                      MaskWrite(11, 0x0000, 0x00FF),
                      {0x8001, 100, 0x0001, 0x0002}},
        // A word of a register of two changes alone (a bit of a 32-bit word).
        MaskWriteCase{"OfARegisterOfTwoWords",
                      MaskWrite(12, 0x0000, 0xFFFF),
                      MaskWrite(12, 0x0000, 0xFFFF),
                      {0x8001, 50, 0xFFFF, 0x0002}},
        MaskWriteCase{"OfItsSecondWord",
                      MaskWrite(13, 0xFEFF, 0x0100),
                      MaskWrite(13, 0xFEFF, 0x0100),
                      {0x8001, 50, 0x0001, 0x0102}},
        MaskWriteCase{
            "OfAReadOnlyRegister", MaskWrite(20, 0x0000, 0x0000), {0x96, 0x02}, kUnchanged},
        MaskWriteCase{
            "OfAWriteOnlyRegister", MaskWrite(21, 0x0000, 0x0001), {0x96, 0x02}, kUnchanged},
        MaskWriteCase{"OfNoRegister", MaskWrite(9, 0x0000, 0x0001), {0x96, 0x02}, kUnchanged},
        MaskWriteCase{"AByteShort", {0x16, 0x00, 0x0A, 0xFF, 0xF7, 0x00}, {0x96, 0x03}, kUnchanged},
        MaskWriteCase{"AByteLong", Join({MaskWrite(10, 0, 0), {0x00}}), {0x96, 0x03}, kUnchanged}),
    [](const testing::TestParamInfo<MaskWriteCase>& info) { return std::string(info.param.name); });

// Writes wait for the device's lock and the disk on a thread of their own;
// reads and refusals do not.
TEST(RequestKinds, WritesAreTheFunctionsThatChangeTheDevice)
{
    for (int function = 0; function < 0x100; ++function) {
        const bool write = function == 0x05 || function == 0x06 || function == 0x0F ||
                           function == 0x10 || function == 0x16;
        EXPECT_EQ(IsWrite(TcpAdu{1, 0, 1, {static_cast<std::uint8_t>(function)}}), write)
            << function;
        EXPECT_FALSE(IsWrite(TcpAdu{1, 1, 1, {static_cast<std::uint8_t>(function)}})) << function;
    }
}

TEST_F(Replies, NoneToAnotherProtocol)
{
    for (int protocol : {1, 0x8000, 0xFFFF}) {
        EXPECT_EQ(AnswerRequest(*server_, TcpAdu{1, static_cast<std::uint16_t>(protocol), 1,
                                                 ReadRequest(55110, 1)}),
                  Bytes{})
            << protocol;
    }
}

}  // namespace
