#pragma once

#include "library/DeviceTypes.h"
#include "registers/RegisterStore.h"

#include <cstdint>
#include <map>
#include <memory>

namespace corvane_sim {

struct HandleInfo {
    DeviceType deviceType;
    ConnectionType connectionType;
    int serialNumber;
    std::uint32_t ipAddress;
    int port;
    int maxBytesPerPacket;
};

// The device behind a handle: what it reports and where its registers are
// kept. A simulated device's store is shared by every handle to it and
// outlives them; a network device's is its handle's own, and closing the
// handle disconnects.
struct OpenDevice {
    HandleInfo info;
    std::shared_ptr<RegisterStore> store;
};

// Open handles and the device each refers to, whatever the kind of device.
// Handles count up from 1 and are never handed out twice, so a stale handle
// can never reach a device opened later.
class HandleTable {
public:
    int Add(OpenDevice device);
    bool Remove(int handle);
    void Clear();
    // Null if the handle is not open.
    OpenDevice* Find(int handle);

private:
    std::map<int, OpenDevice> open_;
    int next_ = 1;
};

}  // namespace corvane_sim
