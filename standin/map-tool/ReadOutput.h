// What corvane-map read prints: each name with its value, exact, and its
// unit, as CSV, JSON or InfluxDB line protocol.
#pragma once

#include "registers/RawValue.h"
#include "registers/Register.h"
#include "registers/Scaling.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// How line protocol types a value, so that a field keeps one type from run
// to run whatever it reads.
enum class NumberKind {
    Float,
    Integer,
    Unsigned
};

struct ExactValue {
    std::string text;
    NumberKind kind = NumberKind::Float;
};

// The value a raw value of `reg` means, as text that reads back as it: the
// whole number's digits for an unscaled integer (64-bit ones past 2^53
// too), the shortest text of the FLOAT32 for an unscaled FLOAT32, else the
// shortest text of the double.
ExactValue ExactValueOf(const Register& reg, const Scaling& scaling, const RawValue& raw);

struct NameReading {
    std::string name;
    std::string unit;
    // Empty text: the name has no value, `why` says why (a code's name and
    // number, "CVM_NO_VALUE (202)").
    ExactValue value;
    std::string why;
};

enum class ReadFormat {
    Csv,
    Json,
    Influx
};

// `measurement` and `identifier` name the line protocol's measurement and
// its identifier tag; the other formats ignore them. Line protocol has no
// empty field and no infinite one: names without a value are left out of its
// line (as they are reported elsewhere), and those of a value it cannot
// carry are returned, as "NAME: why" (a line with no field is not printed).
// JSON gives a value no JSON number can be as a string ("inf").
std::vector<std::string> PrintReadings(std::ostream& out, ReadFormat format,
                                       const std::vector<NameReading>& readings,
                                       std::string_view measurement, std::string_view identifier);

}  // namespace corvane_sim
