#include "platform/SerialPort.h"

#include <windows.h>

#include <cctype>
#include <thread>

namespace corvane_sim {

namespace {

using Clock = std::chrono::steady_clock;

// COM1 to COM256, or \\.\COMn, any case: the number, else 0.
int ComNumber(const std::string& name)
{
    std::string rest = name;
    if (rest.compare(0, 4, "\\\\.\\") == 0) {
        rest = rest.substr(4);
    }
    if (rest.size() < 4 || rest.size() > 6 ||
        std::toupper(static_cast<unsigned char>(rest[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(rest[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(rest[2])) != 'M' || rest[3] == '0') {
        return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) {
            return 0;
        }
        number = number * 10 + (rest[i] - '0');
    }
    return number >= 1 && number <= 256 ? number : 0;
}

Status OfOpenError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME: return Status::SerialPortNotFound;
    // A COM port is opened by one program at a time: another holding it
    // is refused as a POSIX lock would be.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return Status::SerialPortBusy;
    case ERROR_TOO_MANY_OPEN_FILES: return Status::TooManyOpenFiles;
    default: return Status::NotASerialPort;
    }
}

// The line as `settings` say, raw, nothing but the bytes: no flow control,
// no character replaced.
bool SetLine(HANDLE port, const SerialSettings& settings)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb)) {
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = settings.parity == 'E'   ? EVENPARITY
                 : settings.parity == 'O' ? ODDPARITY
                                          : NOPARITY;
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != 'N';
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(port, &dcb)) {
        return false;
    }
    // A driver may take a setting it cannot keep and drop it unsaid (wine
    // on a pseudo-terminal loses the parity bit so, now and then): the line
    // is what the port says it is set to.
    DCB now{};
    now.DCBlength = sizeof now;
    return ::GetCommState(port, &now) && now.BaudRate == dcb.BaudRate &&
           now.ByteSize == dcb.ByteSize && now.Parity == dcb.Parity && now.StopBits == dcb.StopBits;
}

}  // namespace

Status OpenSerialPort(const std::string& name, const SerialSettings& settings,
                      std::chrono::milliseconds patience, NativeHandle& port)
{
    if (ComNumber(name) == 0) {
        return Status::SerialPortNotFound;  // a POSIX path has no port here
    }
    const std::string path = LibmodbusPortName(name);
    const std::wstring wide(path.begin(), path.end());
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            port = NativeHandle(reinterpret_cast<NativeHandle::Value>(h));
            break;
        }
        const Status rc = OfOpenError(::GetLastError());
        if (rc != Status::SerialPortBusy || Clock::now() >= deadline) {
            return rc;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto h = reinterpret_cast<HANDLE>(port.Get());
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (::GetFileType(h) != FILE_TYPE_CHAR || !::GetCommState(h, &probe)) {
        port.Close();
        return Status::NotASerialPort;
    }
    if (!SetLine(h, settings)) {
        port.Close();
        return Status::SerialSettingsRefused;
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return Status::Ok;
}

std::string SerialLineName(const NativeHandle&, const std::string& name)
{
    // Not "comN" alone: Windows takes that, whatever follows its dot, for the
    // port itself.
    return "serial-com" + std::to_string(ComNumber(name));
}

std::size_t ReadArriving(const NativeHandle&, std::uint8_t*, std::size_t,
                         Clock::time_point deadline)
{
    // The port is libmodbus's own handle here.
    std::this_thread::sleep_until(deadline);
    return 0;
}

bool LibmodbusTakesTheHandle()
{
    return false;
}

std::string LibmodbusPortName(const std::string& name)
{
    // COM10 and above are reached only by the device name.
    const int number = ComNumber(name);
    return number == 0 ? name : "\\\\.\\COM" + std::to_string(number);
}

Status KeepSelectable(NativeHandle&)
{
    return Status::Ok;
}

}  // namespace corvane_sim
