#pragma once

#include "registers/Register.h"
#include "registers/RegisterMap.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane_sim {

// Why a map is refused: the line of the register at fault (0: the map as a
// whole) and why, in the words of the map's columns.
struct MapProblem {
    int line = 0;
    std::string reason;
};

// A register's fields in the order they are checked: of a line's faults,
// the one in the first field is named. Max comes before min, so a line whose
// bounds are both wrong is refused for its max, as it always was.
enum class RegisterField {
    Name,
    Type,
    Access,
    Count,
    Address,
    WordOrder,
    Max,
    Min,
    Default,
    Unit
};

// How a register's numbers were written in a map file, for reasons that
// quote them as written.
struct WrittenNumbers {
    std::string_view count;
    std::string_view address;
    std::string_view min;
    std::string_view max;
    std::string_view defaultValue;
};

// Text from a map as a reason quotes it: on one line, nothing in it that a
// terminal acts on.
std::string QuotedCell(std::string_view text);

// The one check of a register map, read from a file or compiled in alike.
// Registers come one at a time in the order of their lines, each checked
// alone and against those before it, so the first problem found is on the
// first bad line; Finish() then checks what only the whole map shows. The
// registers' names are viewed: their text must outlive the checker.
class MapChecker {
public:
    // The first fault of `reg` alone or beside the registers added before.
    // Without `written`, reasons show the numbers as the check prints them.
    std::optional<MapProblem> Add(const Register& reg, int line,
                                  const WrittenNumbers* written = nullptr);

    // A register whose `unread` field could not be read from the map, for
    // `why`: a fault in a field before that one comes first, and the fields
    // after it are not looked at.
    MapProblem Unreadable(const Register& partial, int line, const WrittenNumbers* written,
                          RegisterField unread, std::string why) const;

    // What only the whole map shows: that it has registers, and that what
    // each input reads back is a register that keeps a value like it.
    std::optional<MapProblem> Finish() const;

private:
    struct Known {
        int line;
        bool stored;
        int count;
    };
    struct Placed {
        int line;
        int words;
        std::string_view name;
    };
    struct Loopback {
        int line;
        std::string_view name;
        std::string_view source;
        int count;
    };
    std::optional<std::string> Clash(const Register& reg) const;

    std::unordered_map<std::string_view, Known> byName_;
    std::map<int, Placed> byAddress_;  // by first address
    std::vector<Loopback> loopbacks_;
};

// A whole map: lines[i] is where registers[i] stands, or, without lines,
// its place in the map from 1.
std::optional<MapProblem> CheckMap(RegisterList registers, const int* lines = nullptr);

}  // namespace corvane_sim
