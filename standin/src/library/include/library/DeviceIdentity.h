#pragma once

#include "library/DeviceTable.h"
#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvane_sim {

// Eight bytes: two zero bytes, then a locally administered 6-byte MAC
// 02:43:56 followed by the low three bytes of the serial number.
std::array<std::uint8_t, 8> MacAddress(const SimDevice& device);

// Power-on values of a device, raw as its store keeps them: register
// defaults, except the registers through which a device describes itself
// (product, firmware, serial, MAC, IP).
ValueArray InitialValueArray(const SimDevice& device, const RegisterMap& map);

}  // namespace corvane_sim
