#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane_sim {

// What most Modbus RTU devices ship set to.
inline constexpr int kDefaultBaud = 19200;

// A device on a serial line: the port, how the line is set, and the
// device's unit id on it.
struct SerialLine {
    std::string port;
    int baud = kDefaultBaud;
    int dataBits = 8;
    char parity = 'E';  // 'N', 'E' or 'O'
    int stopBits = 1;
    int unit = 1;
    bool unitGiven = false;
};

// Whether `text` names a serial port rather than a host: a POSIX path (it
// starts with '/'), or a Windows port name, COM1 to COM256 or \\.\COMn (any
// case). Nothing is opened.
bool LooksLikeSerialPort(std::string_view text);

// PORT[:BAUD[:FORMAT]][/UNIT], PORT as LooksLikeSerialPort() takes it. BAUD
// is a standard rate (300 to 921600); FORMAT is data bits (7, 8), parity
// (N, E, O) and stop bits (1, 2), as in 8E1; UNIT is 1 to 247. After a
// POSIX path, /UNIT comes only after a BAUD, since the path's own last part
// may be a number (/dev/pts/3). A path may hold colons (/dev/serial/by-path
// names do): only a trailing part that reads as a BAUD or FORMAT is taken as
// one, and one that looks like one but is not (9601, 9N1) is refused.
std::optional<SerialLine> ParseSerialLine(std::string_view text);

// "19200 8E1", as a line's settings are written.
std::string SettingsText(const SerialLine& line);

}  // namespace corvane_sim
