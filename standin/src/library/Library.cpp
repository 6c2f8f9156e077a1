#include "library/Library.h"

#include "library/DeviceIdentity.h"

#include "mapfile/ChosenRegisterMap.h"
#include "status/Status.h"
#include "store/FileRegisterStore.h"
#include "text/TextParse.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace corvane_sim {

Library::Library(std::vector<SimDevice> devices, const RegisterMap& map, StoreFactory makeStore)
    : devices_(std::move(devices)),
      map_(map),
      makeStore_(std::move(makeStore)),
      stores_(devices_.size())
{
}

Library& Library::Instance()
{
    // Never destroyed: it has nothing to flush, and tearing its maps down
    // would be most of the work a short run does at exit. Kept in static
    // storage, everything it holds stays reachable for the leak checkers.
    alignas(Library) static unsigned char storage[sizeof(Library)];
    static Library* const library = [] {
        const char* mapFile = std::getenv(kRegisterMapVariable);
        if (mapFile == nullptr || *mapFile == '\0') {
            return new (storage) Library(SimulatedDevices(), StandardRegisterMap(), MakeStateStore);
        }
        // Kept, like the library, for the whole process.
        static const ChosenMap* const chosen = new ChosenMap(ChooseRegisterMap(mapFile));
        auto* withMap = new (storage) Library(
            SimulatedDevices(), chosen->map ? *chosen->map : StandardRegisterMap(), MakeStateStore);
        if (!chosen->map) {
            withMap->RefuseOpens(chosen->problem);
        }
        return withMap;
    }();
    return *library;
}

Status Library::Open(std::string_view deviceType, std::string_view connectionType,
                     std::string_view identifier, int& handle)
{
    if (!mapProblem_.empty()) {
        // The one line the library ever writes: the code's name alone cannot
        // say which line of the map is wrong.
        std::lock_guard lock(mutex_);
        if (!mapProblemShown_) {
            mapProblemShown_ = true;
            std::fprintf(stderr, "%s\n", mapProblem_.c_str());
        }
        return Status::InvalidRegisterMap;
    }
    const auto dt = ParseDeviceType(deviceType);
    if (!dt) {
        return Status::InvalidDeviceType;
    }
    const auto ct = ParseConnectionType(connectionType);
    if (!ct) {
        return Status::InvalidConnectionType;
    }
    if (const auto rc = OpenIfNetwork(*dt, *ct, identifier, handle)) {
        return *rc;
    }
    const auto id = ParseIdentifier(identifier);
    if (!id) {
        return Status::InvalidIdentifier;
    }
    return OpenSimulated(DeviceQuery{*dt, *ct, *id}, handle);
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
    try {
        if (!store) {
            store = makeStore_(device.serialNumber, map_, InitialValueArray(device, map_));
        } else {
            store->Refresh();
        }
    } catch (const Failure& failure) {
        return failure.GetStatus();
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
    return access ? access->WriteName(name, value) : Status::InvalidHandle;
}

Status Library::ReadName(int handle, std::string_view name, double& value)
{
    std::lock_guard lock(mutex_);
    auto access = AccessFor(handle);
    return access ? access->ReadName(name, value) : Status::InvalidHandle;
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
    try {
        device->store->Refresh();
    } catch (const Failure& failure) {
        return failure.GetStatus();
    }
    return Status::Ok;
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

Status Library::WriteConfig(std::string_view key, double value)
{
    std::lock_guard lock(mutex_);
    return config_.Set(key, value);
}

}  // namespace corvane_sim
