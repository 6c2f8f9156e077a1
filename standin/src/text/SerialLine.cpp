#include "text/SerialLine.h"

#include "numbers/Numbers.h"
#include "text/Endpoint.h"

#include <algorithm>
#include <array>

namespace corvane_sim {

namespace {

// The rates every serial driver takes by name; others only some, by
// other means.
constexpr std::array<int, 13> kStandardBauds{300,   600,   1200,   2400,   4800,   9600,  19200,
                                             38400, 57600, 115200, 230400, 460800, 921600};
constexpr int kMaxComPort = 256;

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return Upper(a) == Upper(b); });
}

// COMn, or \\.\COMn as Windows needs it from COM10 on.
bool IsWindowsPortName(std::string_view name)
{
    if (name.substr(0, 4) == "\\\\.\\") {
        name.remove_prefix(4);
    }
    if (!StartsWithNoCase(name, "COM")) {
        return false;
    }
    const auto digits = name.substr(3);
    return !digits.empty() && digits.front() != '0' &&
           ParseWholeIn(digits, 1, kMaxComPort).has_value();
}

bool IsBaudLike(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDecimalDigit);
}

bool IsFormatLike(std::string_view text)
{
    return text.size() == 3 && IsDecimalDigit(text[0]) && !IsDecimalDigit(text[1]) &&
           IsDecimalDigit(text[2]);
}

bool ReadBaud(std::string_view text, SerialLine& line)
{
    const auto baud = ParseWhole<int>(text);
    if (!baud ||
        std::find(kStandardBauds.begin(), kStandardBauds.end(), *baud) == kStandardBauds.end()) {
        return false;
    }
    line.baud = *baud;
    return true;
}

bool ReadFormat(std::string_view text, SerialLine& line)
{
    if (!IsFormatLike(text)) {
        return false;
    }
    const char parity = Upper(text[1]);
    if ((text[0] != '7' && text[0] != '8') || (parity != 'N' && parity != 'E' && parity != 'O') ||
        (text[2] != '1' && text[2] != '2')) {
        return false;
    }
    line.dataBits = text[0] - '0';
    line.parity = parity;
    line.stopBits = text[2] - '0';
    return true;
}

bool ReadUnit(std::string_view text, SerialLine& line)
{
    const auto unit = ParseWholeIn(text, kMinUnitId, kMaxUnitId);
    if (!unit) {
        return false;
    }
    line.unit = *unit;
    line.unitGiven = true;
    return true;
}

// ":BAUD[:FORMAT]" after a Windows port name, the unit already taken off.
bool ReadSettings(std::string_view settings, SerialLine& line)
{
    if (settings.empty()) {
        return true;
    }
    if (settings.front() != ':') {
        return false;
    }
    settings.remove_prefix(1);
    const auto colon = settings.find(':');
    if (!ReadBaud(settings.substr(0, colon), line)) {
        return false;
    }
    return colon == std::string_view::npos || ReadFormat(settings.substr(colon + 1), line);
}

std::optional<SerialLine> ParseWindowsLine(std::string_view text)
{
    SerialLine line;
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        if (!ReadUnit(text.substr(slash + 1), line)) {
            return std::nullopt;
        }
        text = text.substr(0, slash);
    }
    const auto colon = text.find(':');
    line.port = std::string(text.substr(0, colon));
    if (!IsWindowsPortName(line.port) ||
        !ReadSettings(colon == std::string_view::npos ? std::string_view() : text.substr(colon),
                      line)) {
        return std::nullopt;
    }
    return line;
}

// From the right: [/UNIT], then FORMAT and BAUD as far as the trailing
// parts read as them; the rest is the path.
std::optional<SerialLine> ParsePosixLine(std::string_view text)
{
    SerialLine line;
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        line.port = std::string(text);
        return line;
    }
    std::string_view tail = text.substr(colon + 1);
    std::string_view unit;
    if (const auto slash = tail.find('/'); slash != std::string_view::npos) {
        unit = tail.substr(slash + 1);
        tail = tail.substr(0, slash);
    }
    if (IsFormatLike(tail)) {
        if (!ReadFormat(tail, line)) {
            return std::nullopt;
        }
        const auto before = text.substr(0, colon);
        colon = before.rfind(':');
        if (colon == std::string_view::npos || !IsBaudLike(before.substr(colon + 1))) {
            return std::nullopt;  // a format needs its baud rate before it
        }
        tail = before.substr(colon + 1);
    } else if (tail.empty()) {
        return std::nullopt;
    } else if (!IsBaudLike(tail)) {
        line.port = std::string(text);  // the colons are the path's own
        return line;
    }
    if (!ReadBaud(tail, line) || (!unit.empty() && !ReadUnit(unit, line)) ||
        (unit.empty() && text.back() == '/')) {
        return std::nullopt;
    }
    line.port = std::string(text.substr(0, colon));
    if (line.port.size() < 2) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

bool LooksLikeSerialPort(std::string_view text)
{
    if (!text.empty() && text.front() == '/') {
        return true;
    }
    return IsWindowsPortName(text.substr(0, text.find_first_of(":/")));
}

std::optional<SerialLine> ParseSerialLine(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    if (!text.empty() && text.front() == '/') {
        return ParsePosixLine(text);
    }
    return ParseWindowsLine(text);
}

std::string SettingsText(const SerialLine& line)
{
    return std::to_string(line.baud) + " " + std::to_string(line.dataBits) + line.parity +
           std::to_string(line.stopBits);
}

}  // namespace corvane_sim
