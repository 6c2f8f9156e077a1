// The simulated device the stand-in's internal tests keep state for.
#pragma once

#include "library/DeviceTable.h"

namespace support {

// The first simulated device: CVM_dtOSPREY, serial number 470010001.
inline const corvane_sim::SimDevice& Osprey()
{
    return corvane_sim::SimulatedDevices().at(0);
}

}  // namespace support
