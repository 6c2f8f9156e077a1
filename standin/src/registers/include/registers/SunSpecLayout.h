#pragma once

#include "registers/RegisterMap.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane_sim {

// Where a simulated device lays out the SunSpec models a map's rows are in,
// as a SunSpec device lists them: "SunS" at the first of 40000, 0 and 50000
// where no fixed holding row of the map lies in the way, then each model
// the rows name, in the order the map first names it (a model's instances
// one after another, from 1), as long as its rows reach, then the end
// marker (ID 0xFFFF, length 0).
struct LaidOutModel {
    int id = 0;
    int instance = 1;
    int address = 0;  // of its ID
    int length = 0;   // registers after its ID and length
};

struct SunSpecLayout {
    int base = 0;
    std::vector<LaidOutModel> models;
    // The first address past the end marker.
    int End() const;
};

// Nothing when the map has no SunSpec rows, or no base leaves room; `why`
// then says which.
std::optional<SunSpecLayout> LayOutSunSpec(RegisterList registers, std::string* why = nullptr);

// The map as a server of a simulated device serves it: the same registers
// in the same order (so that its state files are the map's), SunSpec rows
// placed at their models' addresses, and after them read-only rows holding
// "SunS", each model's header, zeros where no row is, and the end marker.
// Nothing, and `why`, if the models find no room; nothing and no why for a
// map without SunSpec rows, which is served as it is. Its rows view the
// map's text: `map` outlives it.
struct ServedMap {
    std::optional<RegisterMap> map;
    std::string why;
};
ServedMap ServedLayout(const RegisterMap& map);

}  // namespace corvane_sim
