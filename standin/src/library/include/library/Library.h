#pragma once

#include "library/DeviceTable.h"
#include "library/HandleTable.h"
#include "library/LibraryConfig.h"
#include "library/LibrarySettings.h"
#include "registers/RegisterAccess.h"
#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"
#include "status/Status.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// Makes the store of one simulated device: its serial number, the map, and
// the values it has before anything is written.
using StoreFactory = std::function<std::unique_ptr<RegisterStore>(
    int serialNumber, const RegisterMap&, ValueArray defaults)>;

// The library's process-wide state: devices, their register values, open
// handles and settings. Every call takes the one lock, so callers on several
// threads see each call as a whole.
class Library {
public:
    // `map` outlives the library.
    Library(std::vector<SimDevice> devices, const RegisterMap& map, StoreFactory makeStore,
            int tcpTimeoutMs = kDefaultTcpTimeoutMs);
    // The simulated devices, their values in the settings' state folder.
    // The map is the one the settings name, chosen by the caller, who keeps
    // it: a map that cannot be used is told to RefuseOpens().
    Library(const LibrarySettings& settings, const RegisterMap& map);

    // Every open fails with Status::InvalidRegisterMap, the first one writing
    // `problem` as a line on standard error, and `hint` after it if given.
    void RefuseOpens(std::string problem, std::string hint = {})
    {
        mapProblem_ = std::move(problem);
        mapHint_ = std::move(hint);
    }
    // Why opens are refused, for a caller that reports it in a line of its
    // own; empty when the map is usable.
    const std::string& MapProblem() const { return mapProblem_; }
    // Status::InvalidRegisterMap while opens are refused, the first call
    // writing the problem; Status::Ok when the map is usable.
    Status CheckMap();

    // The device the types and identifier name. An unusable map is reported
    // before anything else, so a caller that reads these from text calls
    // CheckMap() before it reads them.
    Status Open(DeviceType deviceType, ConnectionType connectionType, const Identifier& identifier,
                int& handle);
    Status Close(int handle);
    Status CloseAll();

    Status WriteName(int handle, std::string_view name, double value);
    Status ReadName(int handle, std::string_view name, double& value);
    // RegisterAccess::ReadNames() on the handle's device, a hint written for
    // each name the map lacks; Status::InvalidHandle for no open handle.
    Status ReadNames(int handle, const std::vector<std::string_view>& names, int gapWords,
                     std::vector<RegisterAccess::NameReading>& readings);
    // The map every open uses.
    const RegisterMap& Map() const { return map_; }
    Status ReadAddress(int handle, int address, int type, double& value);
    Status RunFrames(int handle, const std::vector<AddressFrame>& frames, double* values,
                     int& errorAddress);

    // Picks up what other processes wrote to the handle's device since it
    // was opened or last refreshed. A network device needs none: every call
    // asks it. Fails, keeping the values it had, if the device's state
    // cannot be read (Status::StateUnreadable, Status::StateFolderUnsafe).
    Status Refresh(int handle);

    Status GetHandleInfo(int handle, HandleInfo& info);
    Status Configure(Setting setting, double value);

private:
    Status OpenAny(DeviceType deviceType, ConnectionType connectionType,
                   const Identifier& identifier, int& handle);
    // The likely cause of an open's failure, where the status alone does
    // not say it (LibraryNetwork.cpp knows libmodbus's).
    std::optional<std::string> OpenHint(Status status, ConnectionType connectionType,
                                        const Identifier& identifier) const;
    static std::string ModbusLibraryAdvice();
    // The status of a call by name, with a hint for a name the map lacks.
    Status HintedName(int handle, std::string_view name, Status status);
    Status OpenSimulated(const DeviceQuery& query, int& handle);
    // Whether the connection type and identifier name a device over Modbus
    // TCP rather than a simulated one.
    bool IsNetworkDevice(ConnectionType connectionType, const Identifier& identifier) const;
    // Connects to it (LibraryNetwork.cpp); Status::NetworkNotSupported in a
    // build without Modbus TCP (LibraryWithoutNetwork.cpp).
    Status OpenNetwork(DeviceType deviceType, ConnectionType connectionType,
                       const Endpoint& endpoint, int& handle);
    // Opens the port and locks it for the handle (LibraryNetwork.cpp);
    // Status::NetworkNotSupported in a build without Modbus.
    Status OpenSerial(DeviceType deviceType, ConnectionType connectionType, const SerialLine& line,
                      int& handle);

    // Register access for the device behind a handle; empty if not open.
    std::optional<RegisterAccess> AccessFor(int handle);

    std::mutex mutex_;
    const std::vector<SimDevice> devices_;
    const RegisterMap& map_;
    StoreFactory makeStore_;
    // One store per simulated device, created at first open and kept after
    // the last close; each later open refreshes it from wherever it keeps its
    // values.
    std::vector<std::shared_ptr<RegisterStore>> stores_;
    HandleTable handles_;
    LibraryConfig config_;
    // How network devices and serial lines are reached.
    LibrarySettings settings_;
    std::string mapProblem_;
    std::string mapHint_;
    bool mapProblemShown_ = false;
};

}  // namespace corvane_sim
