#include "text/Endpoint.h"

#include "text/IPv4.h"
#include "text/Numbers.h"

#include <algorithm>
#include <vector>

namespace corvane_sim {

namespace {

// RFC 1123 limits, with '_' allowed as many local names have it.
constexpr std::size_t kMaxLabelLength = 63;
constexpr std::size_t kMaxHostNameLength = 253;

bool IsHexDigit(char c)
{
    return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsLabelChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDecimalDigit(c) || c == '-' ||
           c == '_';
}

template <typename Pred>
bool All(std::string_view text, Pred pred)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}

// Splits on `separator`; an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// A part the resolver would read as a number: decimal, octal or 0x hex.
bool IsNumberPart(std::string_view part)
{
    if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        return std::all_of(part.begin() + 2, part.end(), IsHexDigit);
    }
    return All(part, IsDecimalDigit);
}

// Text the resolver would take for an IPv4 address in one of its looser
// forms ("127.1", "010.0.0.1", "0x7f.0.0.1"): only a strict dotted quad is
// meant as an address, so the rest are mistakes, not names to look up.
bool LooksNumeric(std::string_view host)
{
    if (host.size() > 1 && host.back() == '.') {
        host.remove_suffix(1);
    }
    const auto parts = Split(host, '.');
    return std::all_of(parts.begin(), parts.end(), IsNumberPart);
}

bool IsHostName(std::string_view host)
{
    if (host.size() > kMaxHostNameLength + 1) {
        return false;
    }
    if (host.size() > 1 && host.back() == '.') {
        host.remove_suffix(1);  // fully qualified
    }
    for (const auto label : Split(host, '.')) {
        if (label.size() > kMaxLabelLength || !All(label, IsLabelChar) || label.front() == '-' ||
            label.back() == '-') {
            return false;
        }
    }
    return host.size() <= kMaxHostNameLength;
}

// Eight groups of up to four hex digits, the last two of which may be
// written as a dotted quad; one "::" stands for one or more zero groups.
bool IsIPv6Address(std::string_view text)
{
    const auto gap = text.find("::");
    const bool hasGap = gap != std::string_view::npos;
    if (hasGap && text.find("::", gap + 1) != std::string_view::npos) {
        return false;
    }
    std::vector<std::string_view> groups;
    const auto addGroups = [&groups](std::string_view side) {
        const auto parts = Split(side, ':');
        groups.insert(groups.end(), parts.begin(), parts.end());
    };
    if (!hasGap) {
        addGroups(text);
    } else {
        if (gap > 0) {
            addGroups(text.substr(0, gap));
        }
        if (gap + 2 < text.size()) {
            addGroups(text.substr(gap + 2));
        }
    }
    const bool endsWithGroup = !hasGap || gap + 2 < text.size();
    int words = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto group = groups[i];
        if (endsWithGroup && i + 1 == groups.size() && group.find('.') != std::string_view::npos) {
            if (!ParseIPv4(group)) {
                return false;
            }
            words += 2;
        } else if (group.size() > 4 || !All(group, IsHexDigit)) {
            return false;
        } else {
            ++words;
        }
    }
    return hasGap ? words <= 7 : words == 8;
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text)
{
    Endpoint endpoint;
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        const auto unit = ParseWholeIn(text.substr(slash + 1), kMinTcpUnitId, kMaxTcpUnitId);
        if (!unit) {
            return std::nullopt;
        }
        endpoint.unit = *unit;
        endpoint.unitGiven = true;
        text = text.substr(0, slash);
    }
    std::string_view host = text;
    std::string_view port;
    bool ipv6 = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
            endpoint.portGiven = true;
        }
        ipv6 = true;
    } else if (std::count(text.begin(), text.end(), ':') > 1) {
        ipv6 = true;  // a bare IPv6 address cannot carry a port
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        endpoint.portGiven = true;
    }

    const bool validHost =
        ipv6 ? IsIPv6Address(host)
             : (LooksNumeric(host) ? ParseIPv4(host).has_value() : IsHostName(host));
    if (!validHost) {
        return std::nullopt;
    }
    if (endpoint.portGiven) {
        const auto number = ParseWholeIn(port, 1, 65535);
        if (!number) {
            return std::nullopt;
        }
        endpoint.port = *number;
    }
    endpoint.host = std::string(host);
    return endpoint;
}

}  // namespace corvane_sim
