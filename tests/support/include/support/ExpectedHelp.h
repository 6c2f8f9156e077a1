// The option groups of the programs' help text, as the option library lays
// them out, pinned byte for byte; the usage lines come before, the footer after.
#pragma once

namespace support {

inline constexpr const char* kOptionsHelp =
    "Device opening options:\n"
    "  -d [ --device-type ] arg (=CVM_dtANY) Passed in as CVM_OpenS's DeviceType \n"
    "                                        parameter.\n"
    "  -c [ --connection-type ] arg (=CVM_ctANY)\n"
    "                                        Passed in as CVM_OpenS's ConnectionType\n"
    "                                        parameter.\n"
    "  -i [ --identifier ] arg (=CVM_idANY)  Passed in as CVM_OpenS's Identifier \n"
    "                                        parameter.\n"
    "\n"
    "Other options:\n"
    "  -q [ --quiet ]                        Print only errors and values read from \n"
    "                                        the device (in a comma-separated list).\n"
    "  -h [ --help ]                         Display this help and exit.\n"
    "  -v [ --version ]                      Display versioning info and exit.\n"
    "\n";

}  // namespace support
