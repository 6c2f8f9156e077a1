// Opening devices that are reached over Modbus TCP.
#include "library/Library.h"

#include "text/WholeNumbers.h"
#if CVM_WITH_MODBUS
#include "modbus/ModbusApi.h"
#include "modbus/ModbusRegisterStore.h"
#endif

#include <limits>

namespace corvane_sim {

namespace {

#if CVM_WITH_MODBUS
// The largest Modbus TCP frame.
constexpr int kModbusMaxBytesPerPacket = 260;

// A device of ours answers PRODUCT_ID with its type; another kind of Modbus
// device may refuse the address or hold anything there.
DeviceType DeviceTypeFrom(double productId)
{
    if (IsWhole(productId) && productId >= 0 && productId <= std::numeric_limits<int>::max()) {
        return static_cast<DeviceType>(static_cast<int>(productId));
    }
    return DeviceType::Any;
}
#endif

}  // namespace

bool Library::IsNetworkDevice(ConnectionType connectionType, const Identifier& identifier) const
{
    if (!IsNetworkConnection(connectionType)) {
        return false;
    }
    // The simulated network devices keep their addresses, but only a bare
    // address selects one: with a port or a unit id, the caller means a
    // device that listens there, whatever the address.
    switch (identifier.kind) {
    case Identifier::Kind::Any:
    case Identifier::Kind::Serial: return false;
    case Identifier::Kind::Address:
        return !FindDevice(devices_, DeviceQuery{DeviceType::Any, ConnectionType::Any, identifier});
    case Identifier::Kind::Endpoint: return true;
    }
    return false;
}

#if !CVM_WITH_MODBUS
Status Library::OpenNetwork(DeviceType, ConnectionType, const Endpoint&, int&)
{
    return Status::NetworkNotSupported;
}
#else
Status Library::OpenNetwork(DeviceType deviceType, ConnectionType connectionType,
                            const Endpoint& endpoint, int& handle)
{
    std::lock_guard lock(mutex_);
    auto client = std::make_unique<ModbusClient>(endpoint, SystemModbusApi());
    if (const Status rc = client->Connect(config_.TcpTimeoutMs()); rc != Status::Ok) {
        return rc;
    }
    const std::uint32_t ip = client->PeerIPv4();
    OpenDevice device{
        HandleInfo{deviceType, connectionType, 0, ip, endpoint.port, kModbusMaxBytesPerPacket},
        std::make_shared<ModbusRegisterStore>(std::move(client),
                                              [this] { return config_.TcpTimeoutMs(); })};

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
#endif

}  // namespace corvane_sim
