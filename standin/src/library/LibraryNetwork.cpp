// Opening devices that are reached over Modbus TCP, and over Modbus RTU on
// a serial line.
#include "library/Library.h"

#include "modbus/ModbusApi.h"
#include "modbus/ModbusClient.h"
#include "modbus/ModbusRegisterStore.h"
#include "modbus/RtuClient.h"
#include "modbus/protocol/Mbap.h"
#include "modbus/protocol/Rtu.h"
#include "platform/SharedLibrary.h"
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

// A device of ours reports its type in PRODUCT_ID, read when the caller
// asked for any; a map of another device may have none: it opens as any.
Status TakeDeviceType(const RegisterMap& map, OpenDevice& device)
{
    if (device.info.deviceType != DeviceType::Any || map.FindByName("PRODUCT_ID") == nullptr) {
        return Status::Ok;
    }
    double productId = 0;
    const Status rc = RegisterAccess(map, *device.store).ReadName("PRODUCT_ID", productId);
    if (rc == Status::Ok) {
        device.info.deviceType = DeviceTypeFrom(productId);
    } else if (rc < Status::ModbusIllegalFunction || rc > Status::ModbusDeviceFailure) {
        // An exception reply still shows a Modbus device is there; no
        // reply at all does not.
        return rc;
    }
    return Status::Ok;
}

// Where the device's SunSpec models are kept: a file named after how it
// is reached, in the state folder.
std::unique_ptr<SunSpecModels> ModelsOf(const std::optional<std::filesystem::path>& folder,
                                        std::string key)
{
    if (!folder) {
        return std::make_unique<SunSpecModels>();
    }
    return std::make_unique<SunSpecModels>(SunSpecChainFile(*folder, std::move(key)));
}

LineRules RulesOf(const LibrarySettings& settings)
{
    using std::chrono::milliseconds;
    LineRules rules;
    if (settings.lineGapMs) {
        rules.gap = milliseconds(*settings.lineGapMs);
    }
    rules.connectPause = milliseconds(settings.connectPauseMs);
    rules.busy = BusyRetries{settings.busyRetries, milliseconds(settings.busyWaitMs)};
    if (settings.stateFolder) {
        rules.recordFolder = *settings.stateFolder / kLineRecordFolder;
    }
    rules.rs485 = settings.serialRs485;
    rules.echo = settings.serialEcho;
    return rules;
}

}  // namespace

Status Library::OpenNetwork(DeviceType deviceType, ConnectionType connectionType,
                            const Endpoint& endpoint, int& handle)
{
    std::lock_guard lock(mutex_);
    auto client = std::make_unique<ModbusClient>(endpoint, SystemModbusApi(), RulesOf(settings_));
    if (const Status rc = client->Connect(config_.TcpTimeoutMs()); rc != Status::Ok) {
        return rc;
    }
    const std::uint32_t ip = client->PeerIPv4();
    const std::string key = "tcp " + endpoint.host + ":" + std::to_string(endpoint.port) + "/" +
                            std::to_string(endpoint.unit);
    OpenDevice device{HandleInfo{deviceType, connectionType, 0, ip, endpoint.port,
                                 static_cast<int>(kMaxTcpAduBytes)},
                      std::make_shared<ModbusRegisterStore>(
                          std::move(client), [this] { return config_.TcpTimeoutMs(); }, &map_,
                          ModelsOf(settings_.stateFolder, key))};
    if (const Status rc = TakeDeviceType(map_, device); rc != Status::Ok) {
        return rc;
    }
    handle = handles_.Add(std::move(device));
    return Status::Ok;
}

Status Library::OpenSerial(DeviceType deviceType, ConnectionType connectionType,
                           const SerialLine& line, int& handle)
{
    std::lock_guard lock(mutex_);
    auto client = std::make_unique<RtuClient>(line, SystemModbusApi(), RulesOf(settings_));
    if (const Status rc = client->Open(config_.TcpTimeoutMs()); rc != Status::Ok) {
        return rc;
    }
    // A serial line is the USB kind of connection; its "pipe" is the unit
    // id on the line. The port itself has no number to report.
    const ConnectionType reported =
        connectionType == ConnectionType::Any ? ConnectionType::Usb : connectionType;
    const std::string key = "rtu " + line.port + "/" + std::to_string(line.unit);
    OpenDevice device{
        HandleInfo{deviceType, reported, 0, 0, line.unit, static_cast<int>(kMaxRtuAduBytes)},
        std::make_shared<ModbusRegisterStore>(
            std::move(client), [this] { return config_.TcpTimeoutMs(); }, &map_,
            ModelsOf(settings_.stateFolder, key))};
    if (const Status rc = TakeDeviceType(map_, device); rc != Status::Ok) {
        return rc;
    }
    handle = handles_.Add(std::move(device));
    return Status::Ok;
}

std::string Library::ModbusLibraryAdvice()
{
    return SharedLibrary::WhereToGet("modbus", 5);
}

}  // namespace corvane_sim
