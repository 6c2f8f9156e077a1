// Opening devices that are reached over Modbus TCP.
#include "library/Library.h"

#include "CorvaneM.h"
#include "text/Endpoint.h"
#include "text/Numbers.h"
#include "text/TextParse.h"
#include "text/WholeNumbers.h"
#if CVM_WITH_MODBUS
#include "modbus/ModbusApi.h"
#include "modbus/ModbusRegisterStore.h"
#endif

#include <limits>

namespace corvane_sim {

namespace {

// A caller asking for this connection type may mean a device reached over
// Modbus TCP: any network connection, not USB nor "any".
bool CarriesModbusTcp(int connectionType)
{
    return connectionType == CVM_ctTCP || connectionType == CVM_ctETHERNET ||
           connectionType == CVM_ctWIFI;
}

#if CVM_WITH_MODBUS
// The largest Modbus TCP frame.
constexpr int kModbusMaxBytesPerPacket = 260;

// A device of ours answers PRODUCT_ID with its type; another kind of Modbus
// device may refuse the address or hold anything there.
int DeviceTypeFrom(double productId)
{
    if (IsWhole(productId) && productId >= 0 && productId <= std::numeric_limits<int>::max()) {
        return static_cast<int>(productId);
    }
    return CVM_dtANY;
}
#endif

}  // namespace

std::optional<Status> Library::OpenIfNetwork(int deviceType, int connectionType,
                                             std::string_view identifier, int& handle)
{
    if (!CarriesModbusTcp(connectionType) || identifier == "CVM_idANY" ||
        ParseWhole<int>(identifier)) {
        return std::nullopt;
    }
    const auto endpoint = ParseEndpoint(identifier);
    if (!endpoint) {
        return Status::InvalidIdentifier;
    }

    // The simulated network devices keep their addresses, but only a bare
    // address selects one: with a port or a unit id, the caller means a
    // device that listens there, whatever the address.
    if (const auto ip = ParseIPv4(endpoint->host);
        ip && !endpoint->portGiven && !endpoint->unitGiven) {
        const Identifier byAddress{Identifier::Kind::IPv4, *ip};
        if (FindDevice(devices_, DeviceQuery{CVM_dtANY, CVM_ctANY, byAddress})) {
            return OpenSimulated(DeviceQuery{deviceType, connectionType, byAddress}, handle);
        }
    }

#if !CVM_WITH_MODBUS
    return Status::NetworkNotSupported;
#else
    std::lock_guard lock(mutex_);
    auto client = std::make_unique<ModbusClient>(*endpoint, SystemModbusApi());
    if (const Status rc = client->Connect(config_.TcpTimeoutMs()); rc != Status::Ok) {
        return rc;
    }
    const std::uint32_t ip = client->PeerIPv4();
    OpenDevice device{
        HandleInfo{deviceType, connectionType, 0, ip, endpoint->port, kModbusMaxBytesPerPacket},
        std::make_shared<ModbusRegisterStore>(std::move(client),
                                              [this] { return config_.TcpTimeoutMs(); })};

    // A map of another device may have no PRODUCT_ID: it opens as any device.
    if (deviceType == CVM_dtANY && map_.FindByName("PRODUCT_ID") != nullptr) {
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
#endif
}

}  // namespace corvane_sim
