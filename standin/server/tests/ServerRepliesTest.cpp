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
        {"function 4", Join({{0x04}, Word(0), Word(1)}), {0x84, 0x01}},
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
