// A register map file of many read-write registers, for the tests of what
// a large map's device keeps.
#pragma once

#include <string>

namespace support {

// `registers` rows REGISTER_00000 on, as bench/maps.sh makes them: FLOAT32,
// UINT32, INT32 and UINT16 in turn, two words apart, 0 to 1000, each
// defaulting to its number modulo 1000.
std::string LargeMapText(int registers);

}  // namespace support
