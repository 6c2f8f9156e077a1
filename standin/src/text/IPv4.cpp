#include "text/IPv4.h"

#include "numbers/Numbers.h"

namespace corvane_sim {

std::optional<std::uint32_t> ParseIPv4(std::string_view text)
{
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const auto end = part < 3 ? text.find('.') : text.size();
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view digits = text.substr(0, end);
        const bool leadingZero = digits.size() > 1 && digits.front() == '0';
        const auto octet = leadingZero ? std::nullopt : ParseWholeIn(digits, 0u, 255u);
        if (!octet) {
            return std::nullopt;
        }
        address = (address << 8) | *octet;
        text.remove_prefix(part < 3 ? end + 1 : end);
    }
    return address;
}

std::string FormatIPv4(std::uint32_t address)
{
    return std::to_string((address >> 24) & 0xFFu) + '.' + std::to_string((address >> 16) & 0xFFu) +
           '.' + std::to_string((address >> 8) & 0xFFu) + '.' + std::to_string(address & 0xFFu);
}

}  // namespace corvane_sim
