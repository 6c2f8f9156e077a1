/*
 * Runs the library's calls against shared state: the device list, one store per device made at
 * first open, the handle table and the settings. open() parses its text arguments, lets
 * openIfNetwork answer first, and otherwise looks for a simulated device. Later calls take mutex_,
 * turn the handle back into its device and work on that device's store, mostly through
 * RegisterAccess.
 */
#include "Library.h"

#include "FileRegisterStore.h"
#include "StoreFailure.h"
#include "TextParse.h"
#include "corvane_sim/ErrorCodes.h"

namespace corvane_sim {

// stores_ gets one empty slot per device, so an index from findDevice serves both vectors. Its
// size is read from the member devices_, which must therefore be declared before stores_ in the
// class.
Library::Library(std::vector<SimDevice> devices, const RegisterMap& map, StoreFactory makeStore)
    : devices_(std::move(devices)),
      map_(map),
      makeStore_(std::move(makeStore)),
      stores_(devices_.size()) {}

Library& Library::instance() {
    static Library library(simulatedDevices(), standardRegisterMap(), makeStateStore);
    return library;
}

int Library::open(std::string_view deviceType, std::string_view connectionType,
                  std::string_view identifier, int& handle) {
    const auto dt = parseDeviceType(deviceType);
    if (!dt) {
        return CVM_INVALID_DEVICE_TYPE;
    }
    const auto ct = parseConnectionType(connectionType);
    if (!ct) {
        return CVM_INVALID_CONNECTION_TYPE;
    }
    // Comes before parseIdentifier, so an identifier meant for a network device is not refused by
    // that parser. A result here ends the call, success included; an empty one means carry on.
    if (const auto rc = openIfNetwork(*dt, *ct, identifier, handle)) {
        return *rc;
    }
    const auto id = parseIdentifier(identifier);
    if (!id) {
        return CVM_INVALID_IDENTIFIER;
    }
    return openSimulated(DeviceQuery{*dt, *ct, *id}, handle);
}

int Library::openSimulated(const DeviceQuery& query, int& handle) {
    const auto index = findDevice(devices_, query);
    if (!index) {
        return CVM_DEVICE_NOT_FOUND;
    }

    const SimDevice& device = devices_[*index];
    std::lock_guard lock(mutex_);
    auto& store = stores_[*index];
    // The first open makes the store; later opens share it and reread it, so all handles to one
    // device see the same values. If making it throws, the slot stays empty and the next open
    // tries again. Either failure returns before handle is assigned.
    try {
        if (!store) {
            store = makeStore_(device, map_);
        } else {
            store->refresh();
        }
    } catch (const StoreFailure& failure) {
        return failure.code();
    }
    const HandleInfo info{device.deviceType, device.connectionType, device.serialNumber,
                          device.ipAddress,  device.port,           device.maxBytesPerPacket};
    handle = handles_.add(OpenDevice{info, store});
    return CVM_NOERROR;
}

int Library::close(int handle) {
    std::lock_guard lock(mutex_);
    return handles_.remove(handle) ? CVM_NOERROR : CVM_INVALID_HANDLE;
}

// Drops only the handles. stores_ keeps its stores, so reopening a device refreshes the existing
// one.
int Library::closeAll() {
    std::lock_guard lock(mutex_);
    handles_.clear();
    return CVM_NOERROR;
}

// Takes no lock itself: callers hold mutex_ from before this call until they are done with the
// result, or a close on another thread could erase the entry in between.
std::optional<RegisterAccess> Library::accessFor(int handle) {
    const OpenDevice* device = handles_.find(handle);
    if (device == nullptr) {
        return std::nullopt;
    }
    return RegisterAccess(map_, *device->store);
}

int Library::writeName(int handle, std::string_view name, double value) {
    std::lock_guard lock(mutex_);
    auto access = accessFor(handle);
    return access ? access->writeName(name, value) : CVM_INVALID_HANDLE;
}

int Library::readName(int handle, std::string_view name, double& value) {
    std::lock_guard lock(mutex_);
    auto access = accessFor(handle);
    return access ? access->readName(name, value) : CVM_INVALID_HANDLE;
}

int Library::readAddress(int handle, int address, int type, double& value) {
    std::lock_guard lock(mutex_);
    auto access = accessFor(handle);
    return access ? access->readAddress(address, type, value) : CVM_INVALID_HANDLE;
}

int Library::runFrames(int handle, const std::vector<Frame>& frames, double* values,
                       int& errorAddress) {
    std::lock_guard lock(mutex_);
    auto access = accessFor(handle);
    return access ? access->runFrames(frames, values, errorAddress) : CVM_INVALID_HANDLE;
}

// Acts on the shared store, so the reread values show through every handle open on this device.
int Library::refresh(int handle) {
    std::lock_guard lock(mutex_);
    const OpenDevice* device = handles_.find(handle);
    if (device == nullptr) {
        return CVM_INVALID_HANDLE;
    }
    try {
        device->store->refresh();
    } catch (const StoreFailure& failure) {
        return failure.code();
    }
    return CVM_NOERROR;
}

int Library::handleInfo(int handle, HandleInfo& info) {
    std::lock_guard lock(mutex_);
    const OpenDevice* device = handles_.find(handle);
    if (device == nullptr) {
        return CVM_INVALID_HANDLE;
    }
    info = device->info;
    return CVM_NOERROR;
}

int Library::writeConfig(std::string_view key, double value) {
    std::lock_guard lock(mutex_);
    return config_.set(key, value);
}

}  // namespace corvane_sim
