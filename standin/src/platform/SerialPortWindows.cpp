#include "platform/SerialPort.h"

namespace corvane_sim {

// Serial lines are not reached from Windows yet: libmodbus's RTU back end
// there opens the port itself, which the RTU client does not use. A COM
// port is refused as a device this build cannot reach.
Status OpenSerialPort(const std::string&, const SerialSettings&, std::chrono::milliseconds,
                      NativeHandle&)
{
    return Status::NetworkUnavailable;
}

Status KeepSelectable(NativeHandle&)
{
    return Status::Ok;
}

}  // namespace corvane_sim
