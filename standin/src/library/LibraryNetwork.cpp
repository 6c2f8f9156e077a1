// Opening devices that are reached over Modbus TCP.
#include "library/Library.h"

#include "modbus/ModbusApi.h"
#include "modbus/ModbusClient.h"
#include "modbus/ModbusRegisterStore.h"
#include "modbus/protocol/Mbap.h"
#include "text/WholeNumbers.h"

#include <limits>

namespace corvane_sim {

namespace {

// A device of ours answers PRODUCT_ID with its type; another kind of Modbus
// device may refuse the address or hold anything there.
DeviceType DeviceTypeFrom(double productId)
{
    if (IsWhole(productId) && productId >= 0 && productId <= std::numeric_limits<int>::max()) {
        return static_cast<DeviceType>(static_cast<int>(productId));
    }
    return DeviceType::Any;
}

}  // namespace

Status Library::OpenNetwork(DeviceType deviceType, ConnectionType connectionType,
                            const Endpoint& endpoint, int& handle)
{
    std::lock_guard lock(mutex_);
    auto client = std::make_unique<ModbusClient>(endpoint, SystemModbusApi());
    if (const Status rc = client->Connect(config_.TcpTimeoutMs()); rc != Status::Ok) {
        return rc;
    }
    const std::uint32_t ip = client->PeerIPv4();
    OpenDevice device{HandleInfo{deviceType, connectionType, 0, ip, endpoint.port,
                                 static_cast<int>(kMaxTcpAduBytes)},
                      std::make_shared<ModbusRegisterStore>(
                          std::move(client), [this] { return config_.TcpTimeoutMs(); })};

    // A map of another device may have no PRODUCT_ID: it opens as any device.
    if (deviceType == DeviceType::Any && map_.FindByName("PRODUCT_ID") != nullptr) {
        double productId = 0;
        const Status rc = RegisterAccess(map_, *device.store).ReadName("PRODUCT_ID", productId);
        if (rc == Status::Ok) {
            device.info.deviceType = DeviceTypeFrom(productId);
        } else if (rc < Status::ModbusIllegalFunction || rc > Status::ModbusDeviceFailure) {
            // An exception reply still shows a Modbus device is there; no
            // reply at all does not.
            return rc;
        }
    }
    handle = handles_.Add(std::move(device));
    return Status::Ok;
}

}  // namespace corvane_sim
