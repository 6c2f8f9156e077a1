#pragma once

namespace corvane_sim {

// Kinds of device, numbered as callers number them. A caller may ask for any
// number at all; these are the ones with names.
enum class DeviceType : int {
    Any = 0,
    Kestrel = 3,
    Merlin = 6,
    Osprey = 7,
    Harrier = 9,
    Wren = 200,
    HeronHub = 1000,
};

// How a device is attached. Tcp is never a device's own connection, only a
// way to ask for any network one.
enum class ConnectionType : int {
    Any = 0,
    Usb = 1,
    Tcp = 2,
    Ethernet = 3,
    Wifi = 4,
};

}  // namespace corvane_sim
