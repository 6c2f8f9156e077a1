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

// Everything the environment sets.
struct Settings {
    LibrarySettings library;
    // Nothing when the text is malformed.
    std::optional<FaultPlan> faults;
};

// The settings as `environment` gives them. A TCP timeout the setting
// itself would refuse (a whole number of milliseconds, 1 to 600000) is
// ignored: the default is safer than failing every open over a typo.
Settings ReadSettings(const EnvironmentLookup& environment);

// This process's settings: its environment as it was at the first call of
// any exported function, read then and only then.
const Settings& ProcessSettings();

}  // namespace corvane_sim
