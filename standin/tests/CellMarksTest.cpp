// The marks a map's records are split at: each way of finding them (8 bytes
// in integer arithmetic, everywhere; 16 with SSE2, where the target has it)
// marks exactly the bytes a cell or a quoted cell ends at, wherever they
// stand in a block and whatever stands beside them.
#include "mapfile/CellMarks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace corvane_sim;

constexpr std::size_t kBlock = 16;

// A block's marks, a bit a byte, the first byte's lowest.
struct Found {
    std::uint32_t commas = 0;
    std::uint32_t others = 0;
    std::uint32_t quoted = 0;
};

bool operator==(const Found& a, const Found& b)
{
    return a.commas == b.commas && a.others == b.others && a.quoted == b.quoted;
}

void PrintTo(const Found& f, std::ostream* os)
{
    *os << std::hex << "commas " << f.commas << " others " << f.others << " quoted " << f.quoted;
}

// What each byte is, one at a time.
Found Expected(const char* p)
{
    Found f;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        const std::uint32_t bit = 1U << i;
        f.commas |= byte == ',' ? bit : 0;
        f.others |= byte < '#' ? bit : 0;
        f.quoted |= byte == '"' || byte < 11 ? bit : 0;
    }
    return f;
}

Found Marks8(const char* p)
{
    Found f;
    for (std::size_t word = 0; word < kBlock; word += marks8::kBytes) {
        const marks8::CellMarks cell = marks8::CellMarksAt(p + word);
        const marks8::Marks quoted = marks8::QuotedMarksAt(p + word);
        for (std::size_t i = 0; i < marks8::kBytes; ++i) {
            const marks8::Marks mark = marks8::Marks{0x80} << (8 * i);
            const std::uint32_t bit = 1U << (word + i);
            f.commas |= (cell.commas & mark) != 0 ? bit : 0;
            f.others |= (cell.others & mark) != 0 ? bit : 0;
            f.quoted |= (quoted & mark) != 0 ? bit : 0;
        }
        // No mark but on a byte's high bit.
        EXPECT_EQ((cell.commas | cell.others | quoted) & ~marks8::kHighs, 0U);
    }
    return f;
}

#if defined(__SSE2__)
Found Marks16(const char* p)
{
    const marks16::CellMarks cell = marks16::CellMarksAt(p);
    return {cell.commas, cell.others, marks16::QuotedMarksAt(p)};
}
#endif

void ExpectMarked(const std::string& block)
{
    ASSERT_EQ(block.size(), kBlock);
    const Found expected = Expected(block.data());
    EXPECT_EQ(Marks8(block.data()), expected);
#if defined(__SSE2__)
    EXPECT_EQ(Marks16(block.data()), expected);
#endif
}

TEST(MapCellMarks, EachByteAtEachPlaceOfABlock)
{
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        for (std::size_t at = 0; at < kBlock; ++at) {
            std::string block(kBlock, 'x');
            block[at] = c;
            SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
            ExpectMarked(block);
        }
        SCOPED_TRACE("byte " + std::to_string(byte) + " throughout");
        ExpectMarked(std::string(kBlock, c));
    }
}

TEST(MapCellMarks, BytesOfEveryKindSideBySide)
{
    // Every byte, among the marks a row has most: commas, empty cells, quotes
    // and line ends, and bytes either side of each limit.
    std::string text =
        "A,0,,,,\"x\"\"y\",\r\n\t #\"!$+-,,\n\x0A\x0B\x09\x22\x23\x2B\x2D\x7F\x80\xA2\xAC";
    for (int byte = 0; byte < 256; ++byte) {
        text += static_cast<char>(byte);
        text += byte % 3 == 0 ? "," : byte % 3 == 1 ? ",," : "\"";
    }
    for (std::size_t at = 0; at + kBlock <= text.size(); ++at) {
        SCOPED_TRACE("from byte " + std::to_string(at));
        ExpectMarked(text.substr(at, kBlock));
    }
}

TEST(MapCellMarks, FirstMarkedIsTheLowestMarkedByte)
{
    for (std::size_t at = 0; at < marks8::kBytes; ++at) {
        // With every byte after it marked too, or no other.
        for (const marks8::Marks after : {marks8::kHighs, marks8::Marks{0}}) {
            const marks8::Marks marks = (after & (marks8::kHighs << (8 * at))) | marks8::Marks{0x80}
                                                                                     << (8 * at);
            EXPECT_EQ(marks8::FirstMarked(marks), at);
            EXPECT_EQ(marks8::FirstMarkedByArithmetic(marks), at);
        }
    }
#if defined(__SSE2__)
    for (std::size_t at = 0; at < marks16::kBytes; ++at) {
        const marks16::Marks first = marks16::Marks{1} << at;
        EXPECT_EQ(marks16::FirstMarked(first), at);
        EXPECT_EQ(marks16::FirstMarked(first | 0x8000U | (0xFFFFU & ~(first - 1))), at);
    }
#endif
}

}  // namespace
