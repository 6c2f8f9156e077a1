// A build without Modbus TCP: a device on the network cannot be reached.
#include "library/Library.h"

namespace corvane_sim {

Status Library::OpenNetwork(DeviceType, ConnectionType, const Endpoint&, int&)
{
    return Status::NetworkNotSupported;
}

Status Library::OpenSerial(DeviceType, ConnectionType, const SerialLine&, int&)
{
    return Status::NetworkNotSupported;
}

std::string Library::ModbusLibraryAdvice()
{
    return "this build has no network or serial devices";
}

}  // namespace corvane_sim
