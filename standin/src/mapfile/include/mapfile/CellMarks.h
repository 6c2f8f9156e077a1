#pragma once

// The bytes a map's records are split at, found a block of bytes at a time:
// one load serves every cell that ends in the block, and a run of empty
// cells costs a few instructions each. Two ways with one interface: 16 bytes
// a load with SSE2, which every x86-64 has, and 8 bytes in plain integer
// arithmetic on any other target (arm64, i686 built without SSE2).
//
// A block is loaded from any byte of a text up to its end nul, so the text
// needs kBytes of room after each byte up to that nul.
//
// An x86-64 build with -DCMAKE_CXX_FLAGS=-U__SSE2__ reads maps the 8-byte
// way, which scripts/test.sh runs the map tests with.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane_sim {

// 8 bytes a word: a mark (the high bit) on each byte marked. Each byte is
// marked on its own: no carry crosses from one to the next.
namespace marks8 {

constexpr std::size_t kBytes = 8;
using Marks = std::uint64_t;

constexpr Marks kOnes = 0x0101010101010101U;
constexpr Marks kLow7 = 0x7F7F7F7F7F7F7F7FU;
constexpr Marks kHighs = 0x8080808080808080U;

// A row's plain cells end at a comma, or at one of the bytes below '#' (the
// line end, quote, nul, blanks and carriage return, and no more than a few
// rare characters besides), which then have the cell read byte by byte.
struct CellMarks {
    Marks commas;
    Marks others;
};

// The bytes in text order, the first lowest, whatever the machine's order.
inline Marks Load(const char* p)
{
    unsigned char b[8];
    std::memcpy(b, p, sizeof b);
    return Marks{b[0]} | Marks{b[1]} << 8 | Marks{b[2]} << 16 | Marks{b[3]} << 24 |
           Marks{b[4]} << 32 | Marks{b[5]} << 40 | Marks{b[6]} << 48 | Marks{b[7]} << 56;
}

// The bytes of `w` equal to `c`.
constexpr Marks Equal(Marks w, unsigned char c)
{
    const Marks x = w ^ (kOnes * c);
    return ~(x | ((x & kLow7) + kLow7)) & kHighs;
}

// The bytes of `w` below `c` (at most 0x80): neither its high bit nor, with
// 0x80 - c added to its low seven, the high bit of that.
constexpr Marks Below(Marks w, unsigned char c)
{
    return ~(w | ((w & kLow7) + kOnes * (0x80U - c))) & kHighs;
}

constexpr CellMarks CellMarksOf(Marks w)
{
    return {Equal(w, ','), Below(w, '#')};
}

// In a quoted cell: each quote and each byte below 11, which takes in the
// line end and the nul.
constexpr Marks QuotedMarksOf(Marks w)
{
    return Equal(w, '"') | Below(w, 11);
}

inline CellMarks CellMarksAt(const char* p)
{
    return CellMarksOf(Load(p));
}

inline Marks QuotedMarksAt(const char* p)
{
    return QuotedMarksOf(Load(p));
}

// The first byte `marks` marks, from 0 (`marks` is not 0).
constexpr std::size_t FirstMarkedByArithmetic(Marks marks)
{
    const Marks before = (marks & (0 - marks)) - 1;  // every bit below the first mark
    return static_cast<std::size_t>(((before & kOnes) * kOnes) >> 56) - 1;
}

constexpr std::size_t FirstMarked(Marks marks)
{
#if defined(__GNUC__)
    // GCC's and Clang's count of trailing zeros, on every target they build.
    return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
#else
    return FirstMarkedByArithmetic(marks);
#endif
}

static_assert(QuotedMarksOf(0x2C2322210D0A0900U) == 0x0000800000808080U);
static_assert(CellMarksOf(0x2C2322210D0A0920U).commas == 0x8000000000000000U);
static_assert(CellMarksOf(0x2C2322210D0A0920U).others == 0x0000808080808080U);
static_assert(FirstMarked(0x8080000000000000U) == 6 && FirstMarked(kHighs) == 0);
static_assert(FirstMarkedByArithmetic(0x8080000000000000U) == 6 &&
              FirstMarkedByArithmetic(kHighs) == 0 && FirstMarkedByArithmetic(0x80U) == 0);

}  // namespace marks8

#if defined(__SSE2__)
// 16 bytes a load: a bit a byte, the first byte's lowest. The same marks as
// marks8's, twice as many bytes at once.
namespace marks16 {

constexpr std::size_t kBytes = 16;
using Marks = std::uint32_t;

struct CellMarks {
    Marks commas;
    Marks others;
};

inline __m128i Load(const char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline Marks Equal(__m128i b, char c)
{
    return static_cast<Marks>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(c))));
}

// Unsigned: at most `c` where the larger of a byte and `c` is `c`.
inline Marks AtMost(__m128i b, char c)
{
    const __m128i limit = _mm_set1_epi8(c);
    return static_cast<Marks>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b, limit), limit)));
}

inline CellMarks CellMarksAt(const char* p)
{
    const __m128i b = Load(p);
    return {Equal(b, ','), AtMost(b, '#' - 1)};
}

inline Marks QuotedMarksAt(const char* p)
{
    const __m128i b = Load(p);
    return Equal(b, '"') | AtMost(b, 10);
}

inline std::size_t FirstMarked(Marks marks)
{
    return static_cast<std::size_t>(__builtin_ctz(marks));
}

}  // namespace marks16

namespace marks = marks16;
#else
namespace marks = marks8;
#endif

}  // namespace corvane_sim
