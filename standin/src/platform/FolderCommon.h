#pragma once

// What the platforms' open folders and locks share.
#include "BoundedRead.h"
#include "platform/OpenFolder.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace corvane_sim {

// Short waits first: a lock is normally held for a millisecond or two.
void BackOff(std::chrono::milliseconds& delay);
// The folder as named, without trailing separators or "." (with them, a
// final symbolic link would be followed). "." alone stays.
std::filesystem::path WithoutTrailing(const std::filesystem::path& folder);
// A name beside `name` that no file is likely to have: mkstemp's kind.
std::string TemporaryName(const std::string& name);
// What a bounded read of a state folder's file comes to for its reader.
FileRead::Status FileReadStatus(BoundedRead::Status status);
// New names tried before a replace gives up.
inline constexpr int kNameAttempts = 100;

}  // namespace corvane_sim
