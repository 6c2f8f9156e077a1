#pragma once

#include "mapfile/RegisterMapFile.h"
#include "registers/RegisterMap.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane_sim {

// The map a process uses, chosen here alone: the file `path` names, or the
// built-in map when it is empty (as CVM_REGISTER_MAP= means).
struct ChosenMap {
    std::unique_ptr<const RegisterMap> fromFile;
    const RegisterMap* map = nullptr;  // null when the file cannot be used
    // Then why: "FILE:LINE: reason", and what to do about it where the
    // reader can tell.
    std::string problem;
    std::string hint;
};
ChosenMap ChooseRegisterMap(const std::string& path);

// The map of a file's registers: plain ones (no loopback, no reset), tagged
// with a fingerprint of its stored registers so that its devices keep their
// values in state files of its own.
RegisterMap MapOfFile(MapFile file);

}  // namespace corvane_sim
