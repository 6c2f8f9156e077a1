#pragma once

#include "FaultPlan.h"
#include "library/LibrarySettings.h"
#include "store/StateFolder.h"

#include <optional>

namespace corvane_sim {

// The environment variables the library reads, besides the TCP timeout
// (ConfigKeys.h) and the user's state folder (StateFolder.h).
inline constexpr const char* kStateFolderVariable = "CVM_SIM_STATE_DIR";
inline constexpr const char* kRegisterMapVariable = "CVM_REGISTER_MAP";
// "FUNCTION=CODE[,FUNCTION=CODE...]" (see FaultPlan.h) forces codes on the
// exported functions.
inline constexpr const char* kFaultVariable = "CVM_SIM_FAULTS";
// "1" puts serial ports in RS-485 mode; anything else leaves them as they are.
inline constexpr const char* kSerialRs485Variable = "CVM_SERIAL_RS485";
// "1": the serial adapter hands back each request before the reply.
inline constexpr const char* kSerialEchoVariable = "CVM_SERIAL_ECHO";
// Whole milliseconds, each from 0 to kMaxLineWaitMs: the least time between
// transactions on a line or to a TCP endpoint, and the pause after a
// connect or port open.
inline constexpr const char* kLineGapVariable = "CVM_MODBUS_GAP_MS";
inline constexpr const char* kConnectPauseVariable = "CVM_MODBUS_CONNECT_PAUSE_MS";
// How often a read answered busy is sent again (0 to kMaxBusyRetries), and
// the milliseconds waited before each (0 to kMaxLineWaitMs).
inline constexpr const char* kBusyRetriesVariable = "CVM_MODBUS_BUSY_RETRIES";
inline constexpr const char* kBusyWaitVariable = "CVM_MODBUS_BUSY_WAIT_MS";

// Everything the environment sets.
struct Settings {
    LibrarySettings library;
    // Nothing when the text is malformed.
    std::optional<FaultPlan> faults;
};

// The settings as `environment` gives them. A TCP timeout the setting
// itself would refuse (a whole number of milliseconds, 1 to 600000) is
// ignored: the default is safer than failing every open over a typo. So is
// any number outside its range above, or not a whole number as the C locale
// writes one.
Settings ReadSettings(const EnvironmentLookup& environment);

// This process's settings: its environment as it was at the first call of
// any exported function, read then and only then.
const Settings& ProcessSettings();

}  // namespace corvane_sim
