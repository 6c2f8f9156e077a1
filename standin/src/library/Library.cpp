#include "library/Library.h"

#include "library/DeviceIdentity.h"
#include "library/Hints.h"

#include "status/Status.h"
#include "store/FileRegisterStore.h"

#include <algorithm>
#include <cstdio>

namespace corvane_sim {

Library::Library(std::vector<SimDevice> devices, const RegisterMap& map, StoreFactory makeStore,
                 int tcpTimeoutMs)
    : devices_(std::move(devices)),
      map_(map),
      makeStore_(std::move(makeStore)),
      stores_(devices_.size()),
      config_(tcpTimeoutMs)
{
}

Library::Library(const LibrarySettings& settings, const RegisterMap& map)
    : Library(
          SimulatedDevices(), map,
          [folder = settings.stateFolder](int serialNumber, const RegisterMap& m,
                                          ValueArray defaults) {
              return MakeStateStore(folder, serialNumber, m, std::move(defaults));
          },
          settings.tcpTimeoutMs)
{
    settings_ = settings;
}

Status Library::CheckMap()
{
    if (mapProblem_.empty()) {
        return Status::Ok;
    }
    // The one line the library ever writes: the code's name alone cannot say
    // which line of the map is wrong.
    std::lock_guard lock(mutex_);
    if (!mapProblemShown_) {
        mapProblemShown_ = true;
        std::fprintf(stderr, "%s\n", mapProblem_.c_str());
        if (!mapHint_.empty()) {
            SayHint(mapHint_);
        }
    }
    return Status::InvalidRegisterMap;
}

Status Library::Open(DeviceType deviceType, ConnectionType connectionType,
                     const Identifier& identifier, int& handle)
{
    const Status rc = OpenAny(deviceType, connectionType, identifier, handle);
    if (const auto hint = OpenHint(rc, connectionType, identifier)) {
        SayHint(*hint);
    }
    return rc;
}

std::optional<std::string> Library::OpenHint(Status status, ConnectionType connectionType,
                                             const Identifier& identifier) const
{
    if (status == Status::InvalidIdentifier && identifier.kind == Identifier::Kind::Endpoint &&
        !IsNetworkConnection(connectionType)) {
        return "a host with a port or unit names a device on the network: open it with the "
               "connection type CVM_ctTCP (-c CVM_ctTCP)";
    }
    if (const auto problem = StateFolderProblem(status, settings_.stateFolder)) {
        return *problem + (status == Status::StateFolderUnsafe
                               ? ": use a folder of your own that only you can write (chmod 700), "
                                 "or name one in CVM_SIM_STATE_DIR"
                               : ": another user's file, or one without read permission");
    }
    if (status == Status::NetworkUnavailable) {
        return "network and serial devices need libmodbus, which could not be loaded: " +
               ModbusLibraryAdvice();
    }
    return std::nullopt;
}

Status Library::OpenAny(DeviceType deviceType, ConnectionType connectionType,
                        const Identifier& identifier, int& handle)
{
    if (const Status map = CheckMap(); map != Status::Ok) {
        return map;
    }
    // A port or a host name names a network device, which only a network
    // connection type reaches.
    if (identifier.kind == Identifier::Kind::Endpoint && !IsNetworkConnection(connectionType)) {
        return Status::InvalidIdentifier;
    }
    if (identifier.kind == Identifier::Kind::SerialLine) {
        return OpenSerial(deviceType, connectionType, identifier.line, handle);
    }
    if (IsNetworkDevice(connectionType, identifier)) {
        return OpenNetwork(deviceType, connectionType, identifier.endpoint, handle);
    }
    return OpenSimulated(DeviceQuery{deviceType, connectionType, identifier}, handle);
}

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
    case Identifier::Kind::SerialLine: return false;
    }
    return false;
}

Status Library::OpenSimulated(const DeviceQuery& query, int& handle)
{
    const auto index = FindDevice(devices_, query);
    if (!index) {
        return Status::DeviceNotFound;
    }

    const SimDevice& device = devices_[*index];
    std::lock_guard lock(mutex_);
    auto& store = stores_[*index];
    const Status made = StatusOf([&] {
        if (!store) {
            store = makeStore_(device.serialNumber, map_, InitialValueArray(device, map_));
        } else {
            store->Refresh();
        }
        return Status::Ok;
    });
    if (made != Status::Ok) {
        return made;
    }
    const HandleInfo info{device.deviceType, device.connectionType, device.serialNumber,
                          device.ipAddress,  device.port,           device.maxBytesPerPacket};
    handle = handles_.Add(OpenDevice{info, store});
    return Status::Ok;
}

Status Library::Close(int handle)
{
    std::lock_guard lock(mutex_);
    return handles_.Remove(handle) ? Status::Ok : Status::InvalidHandle;
}

Status Library::CloseAll()
{
    std::lock_guard lock(mutex_);
    handles_.Clear();
    return Status::Ok;
}

std::optional<RegisterAccess> Library::AccessFor(int handle)
{
    const OpenDevice* device = handles_.Find(handle);
    if (device == nullptr) {
        return std::nullopt;
    }
    return RegisterAccess(map_, *device->store);
}

Status Library::WriteName(int handle, std::string_view name, double value)
{
    std::lock_guard lock(mutex_);
    auto access = AccessFor(handle);
    return HintedName(handle, name,
                      access ? access->WriteName(name, value) : Status::InvalidHandle);
}

Status Library::ReadName(int handle, std::string_view name, double& value)
{
    std::lock_guard lock(mutex_);
    auto access = AccessFor(handle);
    return HintedName(handle, name, access ? access->ReadName(name, value) : Status::InvalidHandle);
}

Status Library::ReadNames(int handle, const std::vector<std::string_view>& names, int gapWords,
                          std::vector<RegisterAccess::NameReading>& readings)
{
    std::lock_guard lock(mutex_);
    auto access = AccessFor(handle);
    if (!access) {
        return Status::InvalidHandle;
    }
    readings = access->ReadNames(names, gapWords);
    for (std::size_t i = 0; i < names.size(); ++i) {
        HintedName(handle, names[i], readings[i].status);
    }
    return Status::Ok;
}

Status Library::HintedName(int handle, std::string_view name, Status status)
{
    if (status == Status::InvalidName) {
        // A simulated device's store is one of the library's own.
        const OpenDevice* device = handles_.Find(handle);
        const bool reached = device != nullptr && std::find(stores_.begin(), stores_.end(),
                                                            device->store) == stores_.end();
        SayHint(NameHint(name, map_, settings_.registerMap, reached));
    }
    return status;
}

Status Library::ReadAddress(int handle, int address, int type, double& value)
{
    std::lock_guard lock(mutex_);
    auto access = AccessFor(handle);
    return access ? access->ReadAddress(address, type, value) : Status::InvalidHandle;
}

Status Library::RunFrames(int handle, const std::vector<AddressFrame>& frames, double* values,
                          int& errorAddress)
{
    std::lock_guard lock(mutex_);
    auto access = AccessFor(handle);
    return access ? access->RunFrames(frames, values, errorAddress) : Status::InvalidHandle;
}

Status Library::Refresh(int handle)
{
    std::lock_guard lock(mutex_);
    const OpenDevice* device = handles_.Find(handle);
    if (device == nullptr) {
        return Status::InvalidHandle;
    }
    return StatusOf([&] {
        device->store->Refresh();
        return Status::Ok;
    });
}

Status Library::GetHandleInfo(int handle, HandleInfo& info)
{
    std::lock_guard lock(mutex_);
    const OpenDevice* device = handles_.Find(handle);
    if (device == nullptr) {
        return Status::InvalidHandle;
    }
    info = device->info;
    return Status::Ok;
}

Status Library::Configure(Setting setting, double value)
{
    std::lock_guard lock(mutex_);
    return config_.Set(setting, value);
}

}  // namespace corvane_sim
