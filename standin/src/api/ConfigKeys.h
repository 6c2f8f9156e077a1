#pragma once

#include "library/LibraryConfig.h"

#include <optional>
#include <string_view>

namespace corvane_sim {

// The key of the TCP timeout, and the environment variable that gives the
// timeout its starting value, so a program that never sets it can still be
// given one.
inline constexpr const char* kTcpTimeoutKey = "CVM_TCP_TIMEOUT_MS";

// The setting CVM_WriteLibraryConfigS names by `key`: CVM_LOG_MODE,
// CVM_LOG_LEVEL or CVM_TCP_TIMEOUT_MS, spelt exactly so.
std::optional<Setting> SettingNamed(std::string_view key);

}  // namespace corvane_sim
