#include "text/TextParse.h"

#include "text/Numbers.h"

#include "CorvaneM.h"

#include <array>
#include <utility>

namespace corvane_sim {

namespace {

template <std::size_t N>
std::optional<int> Lookup(const std::array<std::pair<std::string_view, int>, N>& names,
                          std::string_view text)
{
    for (const auto& [name, value] : names) {
        if (name == text) {
            return value;
        }
    }
    return ParseWhole<int>(text);
}

constexpr std::array<std::pair<std::string_view, int>, 7> kDeviceTypeNames{{
    {"CVM_dtANY", CVM_dtANY},
    {"CVM_dtKESTREL", CVM_dtKESTREL},
    {"CVM_dtMERLIN", CVM_dtMERLIN},
    {"CVM_dtOSPREY", CVM_dtOSPREY},
    {"CVM_dtHARRIER", CVM_dtHARRIER},
    {"CVM_dtWREN", CVM_dtWREN},
    {"CVM_dtHERON_HUB", CVM_dtHERON_HUB},
}};

constexpr std::array<std::pair<std::string_view, int>, 5> kConnectionTypeNames{{
    {"CVM_ctANY", CVM_ctANY},
    {"CVM_ctUSB", CVM_ctUSB},
    {"CVM_ctTCP", CVM_ctTCP},
    {"CVM_ctETHERNET", CVM_ctETHERNET},
    {"CVM_ctWIFI", CVM_ctWIFI},
}};

}  // namespace

std::optional<std::uint32_t> ParseIPv4(std::string_view text)
{
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t len = 0;
        while (len < text.size() && IsDecimalDigit(text[len])) {
            ++len;
        }
        if (len == 0 || len > 3 || (len > 1 && text[0] == '0')) {
            return std::nullopt;
        }
        unsigned octet = 0;
        for (std::size_t i = 0; i < len; ++i) {
            octet = octet * 10 + static_cast<unsigned>(text[i] - '0');
        }
        if (octet > 255) {
            return std::nullopt;
        }
        address = (address << 8) | octet;
        text.remove_prefix(len);
        if (part < 3) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return address;
}

std::string FormatIPv4(std::uint32_t address)
{
    return std::to_string((address >> 24) & 0xFFu) + '.' + std::to_string((address >> 16) & 0xFFu) +
           '.' + std::to_string((address >> 8) & 0xFFu) + '.' + std::to_string(address & 0xFFu);
}

std::optional<int> ParseDeviceType(std::string_view text)
{
    return Lookup(kDeviceTypeNames, text);
}

std::optional<int> ParseConnectionType(std::string_view text)
{
    return Lookup(kConnectionTypeNames, text);
}

namespace {

template <std::size_t N>
std::vector<std::string_view> NamesOf(const std::array<std::pair<std::string_view, int>, N>& table)
{
    std::vector<std::string_view> names;
    for (const auto& entry : table) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace

std::vector<std::string_view> DeviceTypeNames()
{
    return NamesOf(kDeviceTypeNames);
}

std::vector<std::string_view> ConnectionTypeNames()
{
    return NamesOf(kConnectionTypeNames);
}

std::optional<Identifier> ParseIdentifier(std::string_view text)
{
    if (text == "CVM_idANY") {
        return Identifier{Identifier::Kind::Any, 0};
    }
    if (auto serial = ParseWhole<int>(text)) {
        return Identifier{Identifier::Kind::Serial, static_cast<std::uint32_t>(*serial)};
    }
    if (auto ip = ParseIPv4(text)) {
        return Identifier{Identifier::Kind::IPv4, *ip};
    }
    return std::nullopt;
}

}  // namespace corvane_sim
