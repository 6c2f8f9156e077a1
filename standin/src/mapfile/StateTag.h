#pragma once

#include "registers/Register.h"
#include "text/Checksum.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// The tag of a map read from a file: a fingerprint of what its state files'
// values depend on, which names those files.
//
// It is made as the registers are read. While the stored ones come in name
// order, as maps are often written, each is hashed as it is accepted: the
// hash is a chain of one multiplication a byte, which the processor then
// runs beside the reading of the next rows rather than after them all. A map
// out of name order is sorted and hashed at the end.
class StateTagMaker {
public:
    // Each register the map accepts, in map order.
    void Add(const Register& reg);
    // The tag, given all the map's registers.
    std::string Finish(const std::vector<Register>& registers) const;

private:
    std::uint64_t hash_ = kFnv1a64Start;
    std::string_view lastStored_;
    bool anyStored_ = false;
    bool inNameOrder_ = true;
};

}  // namespace corvane_sim
