// Dumping a raw packet: the header, then its frames or its data bytes.
#include "device/Helpers.h"

#include "support/CapturedStdout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A packet of exactly the header and the frame area its count gives, so that
// AddressSanitizer stops any read past the area.
Bytes Packet(const Bytes& area)
{
    // The count is two more than the frame area's length, so an area of 5 bytes gives 7. It must
    // stay below 65536, as the header holds only 16 bits of it.
    const std::size_t count = area.size() + 2;
    // The count goes in bytes 4 and 5, high byte first. The other bytes are fixed marks that the
    // tests expect to see again in the header line.
    const unsigned char header[] = {0xa0,
                                    0x01,
                                    0x02,
                                    0xff,
                                    static_cast<unsigned char>(count >> 8),
                                    static_cast<unsigned char>(count & 0xff),
                                    0x06,
                                    0x07};
    Bytes packet;
    packet.reserve(sizeof header + area.size());  // no spare capacity to read into
    packet.insert(packet.end(), std::begin(header), std::end(header));
    packet.insert(packet.end(), area.begin(), area.end());
    return packet;
}

// Formats bytes as the dump does, with a space after every byte including the last, so expected
// lines end in a space before the newline.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    for (const unsigned char byte : bytes) {
        char item[8];
        std::snprintf(item, sizeof item, "0x%.2x ", byte);
        text += item;
    }
    return text;
}

// The first two lines' worth of text common to every dump here. The packet must hold at least 8
// bytes, and the test must dump it under the title "Reply".
std::string HeaderLines(const Bytes& packet)
{
    return "Reply:\n\tHeader: " + Hex(Bytes(packet.begin(), packet.begin() + 8)) + "\n";
}

}  // namespace

class PacketDumpTest : public testing::Test {
protected:
    support::CapturedStdout out;
};

TEST_F(PacketDumpTest, WalksFramesByTheirOwnSizes)
{
    // First byte 1: 4 + 2 x byte 3 bytes; anything else: 4 bytes.
    const Bytes first = {0x01, 0x10, 0x20, 0x02, 0xaa, 0xbb, 0xcc, 0xdd};
    // The first byte is 0, so the 9 in byte 3 is plain data. Taken as a size it would claim 4 + 2
    // x 9 = 22 bytes and swallow the third frame.
    const Bytes second = {0x00, 0x11, 0x22, 0x09};
    // A size byte of 0 gives the shortest frame of this kind, 4 bytes. The three frames take 8 + 4
    // + 4 = 16 bytes, so the count is 18.
    const Bytes third = {0x01, 0x00, 0x00, 0x00};
    Bytes area = first;
    area.insert(area.end(), second.begin(), second.end());
    area.insert(area.end(), third.begin(), third.end());
    const Bytes packet = Packet(area);

    DumpPacketFrames(packet.data(), "Reply");
    EXPECT_EQ(out.Text(), HeaderLines(packet) + "\tframe 0:\t" + Hex(first) + "\n" +
                              "\tframe 1:\t" + Hex(second) + "\n" + "\tframe 2:\t" + Hex(third) +
                              "\n");
}

TEST_F(PacketDumpTest, DataFormPrintsTheWholeFrameArea)
{
    // Begins like a frame claiming 8 bytes, though only 5 exist; the data form must ignore that
    // and print the area on one line.
    const Bytes area = {0x01, 0x10, 0x20, 0x02, 0xaa};
    const Bytes packet = Packet(area);
    DumpPacketData(packet.data(), "Reply");
    EXPECT_EQ(out.Text(), HeaderLines(packet) + "\tdata:\t" + Hex(area) + "\n");
}

class PacketModeTest : public PacketDumpTest, public testing::WithParamInterface<int> {};

TEST_P(PacketModeTest, ModesOtherThanOnePrintTheDataForm)
{
    // As frames these five bytes would give two lines, of 4 bytes and 1 byte, so the single data
    // line shows which form was chosen.
    const Bytes area = {0x00, 0x01, 0x02, 0x03, 0x04};
    const Bytes packet = Packet(area);
    DumpPacket(packet.data(), "Reply", GetParam());
    EXPECT_EQ(out.Text(), HeaderLines(packet) + "\tdata:\t" + Hex(area) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, PacketModeTest, testing::Values(0, 2, -1));

// The low byte of the count, with the high byte 0, and the mode given to DumpPacket.
struct NoFramesCase {
    unsigned char count;
    int frameMode;
};

class NoFramesTest : public PacketDumpTest, public testing::WithParamInterface<NoFramesCase> {};

TEST_P(NoFramesTest, CountBelowThreeHasNoFrames)
{
    // The packet ends with its header. For counts 0 and 1, count - 2 is negative; handled as a
    // huge unsigned length, it would send the dump past the buffer.
    const Bytes packet = {0x01, 0x02, 0x03, 0x04, 0x00, GetParam().count, 0x07, 0x08};
    DumpPacket(packet.data(), "Reply", GetParam().frameMode);
    EXPECT_EQ(out.Text(), HeaderLines(packet) + "\t(No frames)\n");
}

INSTANTIATE_TEST_SUITE_P(Counts, NoFramesTest,
                         testing::Values(NoFramesCase{2, 1}, NoFramesCase{2, 0}, NoFramesCase{1, 1},
                                         NoFramesCase{0, 0}));

TEST_F(PacketDumpTest, CountIsBigEndianInHeaderBytesFourAndFive)
{
    // Both bytes matter: the low byte alone is 2, which would print no frames, and the swapped
    // order gives 0x0201 = 513, far more than the 256 bytes present.
    const Bytes area(256, 0x5a);  // count 258 = 0x0102
    Bytes packet = Packet(area);
    // Checks the packet builder first, so that a wrong header is not mistaken for a wrong dump.
    ASSERT_EQ(packet[4], 0x01);
    ASSERT_EQ(packet[5], 0x02);
    DumpPacketData(packet.data(), "Reply");
    EXPECT_EQ(out.Text(), HeaderLines(packet) + "\tdata:\t" + Hex(area) + "\n");
}

// A frame area whose last frame is cut short, and the frame lines expected after the header lines.
struct OverrunCase {
    const char* name;
    Bytes area;
    std::string frames;
};

class FrameOverrunTest : public PacketDumpTest, public testing::WithParamInterface<OverrunCase> {};

// A frame that claims more than is left shows only what lies in the area.
TEST_P(FrameOverrunTest, StopsAtTheEndOfTheFrameArea)
{
    const Bytes packet = Packet(GetParam().area);
    DumpPacketFrames(packet.data(), "Reply");
    EXPECT_EQ(out.Text(), HeaderLines(packet) + GetParam().frames);
}

// LongFrame claims 4 + 2 x 5 = 14 bytes where 6 exist. ShortFrame uses 4 bytes, then finds 2 for a
// frame that needs 4. OneByteArea has count 3, the smallest that yields a frame.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameOverrunTest,
    testing::Values(OverrunCase{"LongFrame",
                                {0x01, 0x00, 0x00, 0x05, 0x09, 0x09},
                                "\tframe 0:\t0x01 0x00 0x00 0x05 0x09 0x09 \n"},
                    OverrunCase{"ShortFrame",
                                {0x00, 0x01, 0x02, 0x03, 0x04, 0x05},
                                "\tframe 0:\t0x00 0x01 0x02 0x03 \n\tframe 1:\t0x04 0x05 \n"},
                    // Its size byte lies past the area and is never read.
                    OverrunCase{"SizeByteOutside",
                                {0x00, 0x00, 0x00, 0x00, 0x01, 0x07},
                                "\tframe 0:\t0x00 0x00 0x00 0x00 \n\tframe 1:\t0x01 0x07 \n"},
                    OverrunCase{"OneByteArea", {0x01}, "\tframe 0:\t0x01 \n"}),
    [](const testing::TestParamInfo<OverrunCase>& info) { return info.param.name; });
