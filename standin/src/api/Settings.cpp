#include "Settings.h"

#include "ConfigKeys.h"
#include "text/Numbers.h"
#include "text/WholeNumbers.h"

#include <cstdlib>
#include <new>
#include <string_view>

namespace corvane_sim {

namespace {

// The number CVM_WriteLibraryConfigS would take for the key, written as
// the C locale writes numbers, so 3e3 and 3000.0 are 3000 here as there.
int TcpTimeoutMs(const char* text)
{
    const auto ms = text == nullptr ? std::nullopt : ParseDecimal(text);
    return ms && IsTcpTimeoutMs(*ms) ? static_cast<int>(*ms) : kDefaultTcpTimeoutMs;
}

// A whole number from 0 to max, read as the timeout is.
std::optional<int> WholeUpTo(const char* text, int max)
{
    const auto number = text == nullptr ? std::nullopt : ParseDecimal(text);
    if (!number || !IsWhole(*number) || *number < 0 || *number > max) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

bool IsOne(const char* text)
{
    return text != nullptr && std::string_view(text) == "1";
}

}  // namespace

Settings ReadSettings(const EnvironmentLookup& environment)
{
    Settings settings;
    settings.library.stateFolder =
        ChooseStateFolder(environment(kStateFolderVariable), environment);
    if (const char* map = environment(kRegisterMapVariable)) {
        settings.library.registerMap = map;
    }
    settings.library.tcpTimeoutMs = TcpTimeoutMs(environment(kTcpTimeoutKey));
    settings.library.serialRs485 = IsOne(environment(kSerialRs485Variable));
    settings.library.serialEcho = IsOne(environment(kSerialEchoVariable));
    settings.library.lineGapMs = WholeUpTo(environment(kLineGapVariable), kMaxLineWaitMs);
    settings.library.connectPauseMs =
        WholeUpTo(environment(kConnectPauseVariable), kMaxLineWaitMs).value_or(0);
    settings.library.busyRetries =
        WholeUpTo(environment(kBusyRetriesVariable), kMaxBusyRetries).value_or(kDefaultBusyRetries);
    settings.library.busyWaitMs =
        WholeUpTo(environment(kBusyWaitVariable), kMaxLineWaitMs).value_or(kDefaultBusyWaitMs);
    const char* faults = environment(kFaultVariable);
    settings.faults = faults == nullptr ? FaultPlan{} : ParseFaultPlan(faults);
    return settings;
}

const Settings& ProcessSettings()
{
    // Never destroyed, like the library built from it: a call on another
    // thread may still be reading it while the process exits.
    alignas(Settings) static unsigned char storage[sizeof(Settings)];
    static const Settings* const settings =
        new (storage) Settings(ReadSettings([](const char* name) { return std::getenv(name); }));
    return *settings;
}

}  // namespace corvane_sim
