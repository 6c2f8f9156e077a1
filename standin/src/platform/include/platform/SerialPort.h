#pragma once

#include "platform/NativeHandle.h"
#include "status/Status.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane_sim {

// How a serial line is set: both ends must agree.
struct SerialSettings {
    int baud = 19200;
    int dataBits = 8;
    char parity = 'E';  // 'N', 'E' or 'O'
    int stopBits = 1;
};

// Opens the serial port `name` for this process alone, raw, as `settings`
// say, its buffers emptied. The port stays locked (an exclusive flock, as
// other Modbus programs take it) until the handle is closed. Another program's lock is waited for
// up to `patience`. Fails with SerialPortNotFound (also for a name this platform has no such port
// by: COM3 on POSIX), NotASerialPort (a plain file, a folder, a FIFO), SerialPortPermissionDenied,
// SerialPortBusy, SerialSettingsRefused or TooManyOpenFiles. One implementation per platform.
Status OpenSerialPort(const std::string& name, const SerialSettings& settings,
                      std::chrono::milliseconds patience, NativeHandle& port);

// How libmodbus reaches a port OpenSerialPort opened. On POSIX it takes the
// descriptor (modbus_set_socket). On Windows its RTU back end reads through
// a handle of its own: the port is checked and set here, then closed, and
// libmodbus opens it again (modbus_connect) by the name given below.
bool LibmodbusTakesTheHandle();
std::string LibmodbusPortName(const std::string& name);

// A name for the line the open port `name` is, the same whatever path or
// link it was opened by, for files that keep what is known about the line:
// on POSIX the port's device number, on Windows its COM number. Empty when
// the port cannot tell.
std::string SerialLineName(const NativeHandle& port, const std::string& name);

// Up to `room` bytes that have arrived on the port, waiting for the first
// of them until `deadline`: how many, 0 when none came by then (or the line
// hung up). Only where libmodbus reads the port through this same handle
// (LibmodbusTakesTheHandle()); elsewhere the handle is closed once the port
// is checked, so this waits until the deadline and gives 0.
std::size_t ReadArriving(const NativeHandle& port, std::uint8_t* bytes, std::size_t room,
                         std::chrono::steady_clock::time_point deadline);

// libmodbus waits with select(), which on POSIX cannot watch a descriptor
// at FD_SETSIZE or above (glibc aborts instead): such a port is moved below,
// or TooManyOpenFiles while no lower number is free.
Status KeepSelectable(NativeHandle& port);

}  // namespace corvane_sim
