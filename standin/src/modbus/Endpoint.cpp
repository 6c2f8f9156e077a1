#include "modbus/Endpoint.h"

#include "TextParse.h"

#include <algorithm>

namespace corvane_sim {

namespace {

// 0 is broadcast, which no device answers; 248 to 255 are reserved.
constexpr int kMinUnitId = 1;
constexpr int kMaxUnitId = 247;

bool IsHostNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIPv6Char(char c)
{
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

template <typename Pred>
bool All(std::string_view text, Pred pred)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text)
{
    Endpoint endpoint;
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        const auto unit = ParseNonNegativeInt(text.substr(slash + 1));
        if (!unit || *unit < kMinUnitId || *unit > kMaxUnitId) {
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

    if (ipv6 ? !All(host, IsIPv6Char) : !All(host, IsHostNameChar)) {
        return std::nullopt;
    }
    if (endpoint.portGiven) {
        const auto number = ParseNonNegativeInt(port);
        if (!number || *number < 1 || *number > 65535) {
            return std::nullopt;
        }
        endpoint.port = *number;
    }
    endpoint.host = std::string(host);
    return endpoint;
}

}  // namespace corvane_sim
