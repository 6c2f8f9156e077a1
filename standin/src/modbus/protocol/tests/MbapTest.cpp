// Modbus over TCP: the header around each PDU, and a stream of bytes cut
// into ADUs by those headers.
#include "modbus/protocol/Mbap.h"
#include "support/FrameBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace corvane_sim;

namespace {

using support::Bytes;
using support::FrameWithLength;
using support::Header;
using support::Join;

TEST(MbapHeader, CountsTheUnitAndPduInItsLength)
{
    Bytes out{0xAA, 0xBB};  // an ADU may follow others
    // The offset at which the new ADU begins, 2 here behind the two bytes already present;
    // EndTcpAdu needs it to find the header it completes.
    const std::size_t start = BeginTcpAdu(out, 0xBEEF, 0x42);
    EXPECT_EQ(start, 2u);
    out.insert(out.end(), {0x03, 0x03, 0xE8, 0x00, 0x02});
    // The length is known once the PDU has been appended, so this call comes last: one unit byte
    // and five PDU bytes give 6.
    EndTcpAdu(out, start);
    EXPECT_EQ(out,
              Join({{0xAA, 0xBB}, Header(0xBEEF, 0, 6, 0x42), {0x03, 0x03, 0xE8, 0x00, 0x02}}));

    const MbapHeader header = MbapHeaderAt(out.data() + start);
    EXPECT_EQ(header.transaction, 0xBEEF);
    EXPECT_EQ(header.protocol, 0);
    EXPECT_EQ(header.length, 6);
    EXPECT_EQ(header.unit, 0x42);
    // The length leaves out the six bytes before the unit, so 6 stands for an ADU of 12 bytes: 14
    // in the buffer less the 2 in front.
    EXPECT_EQ(TcpAduBytes(header.length), out.size() - start);
    EXPECT_EQ(kMaxTcpAduBytes, 260u);
}

Bytes Encoded(const TcpAdu& adu)
{
    return FrameWithLength(adu.transaction, adu.protocol, static_cast<int>(adu.pdu.size()) + 1,
                           adu.unit, adu.pdu);
}

// ADUs of every size the framer takes, the smallest and the largest among them.
const std::vector<TcpAdu> kStream{
    TcpAdu{1, 0, 1, {0x03, 0x03, 0xE8, 0x00, 0x02}},
    TcpAdu{0xFFFF, 7, 0xFF, {0x2B}},
    TcpAdu{0x1234, 0, 0, Bytes(261, 0x10)},
    TcpAdu{2, 0, 9, {0x06, 0xD7, 0x46, 0x12, 0x34}},
};

TEST(MbapFramer, TakesEachRequestWhateverPiecesItArrivesIn)
{
    Bytes stream;
    for (const TcpAdu& adu : kStream) {
        const Bytes encoded = Encoded(adu);
        stream.insert(stream.end(), encoded.begin(), encoded.end());
    }
    const Bytes partial = Header(3, 0, 6, 1);  // a header whose PDU is still to come
    stream.insert(stream.end(), partial.begin(), partial.end());

    // Pieces of one byte cut through the header fields, pieces of 100 cut the large third ADU, and
    // the whole stream at once makes a single Feed deliver four ADUs, which is why Next is called
    // in a loop.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{100}, stream.size()}) {
        SCOPED_TRACE(piece);
        MbapFramer framer;
        std::vector<TcpAdu> taken;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            framer.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            TcpAdu adu;
            MbapFramer::Result result;
            while ((result = framer.Next(adu)) == MbapFramer::Result::Adu) {
                taken.push_back(adu);
            }
            ASSERT_EQ(result, MbapFramer::Result::NeedMore);
        }
        ASSERT_EQ(taken.size(), kStream.size());
        for (std::size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(taken[i].transaction, kStream[i].transaction) << i;
            EXPECT_EQ(taken[i].protocol, kStream[i].protocol) << i;
            EXPECT_EQ(taken[i].unit, kStream[i].unit) << i;
            EXPECT_EQ(taken[i].pdu, kStream[i].pdu) << i;
        }
        // The seven header bytes of the unfinished ADU have to stay buffered, and nothing of the
        // ADUs taken before them.
        EXPECT_EQ(framer.Buffered(), partial.size());
    }
}

TEST(MbapFramer, ALengthNoRequestCanHaveBreaksTheStreamForGood)
{
    // Length 0 does not even cover the unit, and 1 leaves no room for a function code; the other
    // two lie above the largest length.
    for (int length : {0, 1, MbapFramer::kMaxLength + 1, 0xFFFF}) {
        SCOPED_TRACE(length);
        MbapFramer framer;
        const Bytes bad = Header(1, 0, length, 1);
        framer.Feed(bad.data(), bad.size());
        TcpAdu adu;
        EXPECT_EQ(framer.Next(adu), MbapFramer::Result::Broken);
        // A valid ADU must not revive the stream: after a wrong length nothing tells where the
        // next header starts.
        const Bytes good = Encoded(kStream[0]);
        framer.Feed(good.data(), good.size());
        EXPECT_EQ(framer.Next(adu), MbapFramer::Result::Broken);
    }
}

}  // namespace
