#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane_sim {

// 64-bit FNV-1a: a cheap fingerprint of text, not a defence against anyone
// who means to forge one.
inline constexpr std::uint64_t kFnv1a64Start = 0xcbf29ce484222325ULL;

// `hash` carries on from text hashed before, so text given in pieces hashes
// as the whole would.
constexpr std::uint64_t Fnv1a64(std::string_view text, std::uint64_t hash = kFnv1a64Start)
{
    for (const char ch : text) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// 16 lowercase hex digits, most significant first.
inline std::array<char, 16> Hex16(std::uint64_t value)
{
    std::array<char, 16> digits{};
    for (int i = 15; i >= 0; --i, value >>= 4) {
        digits[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xFu];
    }
    return digits;
}

inline void AppendHex16(std::string& text, std::uint64_t value)
{
    const auto digits = Hex16(value);
    text.append(digits.data(), digits.size());
}

}  // namespace corvane_sim
