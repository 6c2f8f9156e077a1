#pragma once

#include "registers/Register.h"
#include "registers/RegisterMap.h"

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
    Kind,
    Type,
    Access,
    Count,
    Bit,
    Address,
    Model,
    Order,
    Scale,
    Offset,
    WriteFunction,
    Max,
    Min,
    Default,
    NoValue,
    Unit
};

// How a register's numbers were written in a map file, for reasons that
// quote them as written: a view of the row's cells, looked at only when a
// reason is worded or an order is checked, so a row that passes costs two
// pointers.
struct WrittenNumbers {
    enum Number {
        kCount,
        kAddress,
        kMin,
        kMax,
        kDefault,
        kBit,
        kScale,
        kOffset,
        // The order as written: in `order` (AB and BA only for 16-bit types)
        // or in `word_order`.
        kOrder,
        kWordOrder,
        // A data sheet's register number, shown as the address where given.
        kRegisterNumber,
        kModel,
        kInstance,
        kNumbers
    };
    // The row's cells, and the cell each number is in (one that is always
    // empty where the map has no such column).
    const std::string_view* cells = nullptr;
    const std::array<std::size_t, kNumbers>* cellOf = nullptr;

    std::string_view operator[](Number number) const
    {
        if (number == kAddress && !cells[(*cellOf)[kRegisterNumber]].empty()) {
            number = kRegisterNumber;
        }
        return cells[(*cellOf)[number]];
    }
};

// Whether a unit, text for people that no register keeps, has what a map
// may not hold; if so, why in `why`.
bool UnitFault(std::string_view unit, std::string& why);

// Text from a map as a reason quotes it: on one line, nothing in it that a
// terminal acts on.
std::string QuotedCell(std::string_view text);

// The one check of a register map, read from a file or compiled in alike.
// Registers come one at a time in the order of their lines, each checked
// alone and against those before it, so the first problem found is on the
// first bad line; Finish() then checks what only the whole map shows. The
// checker keeps the registers it accepts, and hands them over at the end.
// Their names are viewed: their text must outlive the checker.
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

    // What only the whole map shows: that it has registers, that what each
    // input reads back is a register that keeps a value like it, and that
    // each register a scale names holds a power of ten a device can give.
    std::optional<MapProblem> Finish() const;

    // The registers accepted, in the order added, and the line of each;
    // the checker keeps neither after.
    std::vector<Register> TakeRegisters() { return std::move(registers_); }
    std::vector<int> TakeLines() { return std::move(lines_); }

private:
    // Who has a word of a kind: the first register placed there; the whole
    // register that starts there, if one does, and the whole rows viewing
    // it; and the bit rows of the word by bit.
    struct WordUse {
        std::size_t first;
        std::optional<std::size_t> holder;
        std::vector<std::size_t> views;
        std::map<int, std::size_t> bits;
    };
    using Words = std::map<int, WordUse>;
    // The words of the register's kind, or of its SunSpec model's instance.
    const Words* WordsOf(const Register& reg) const;
    Words& WordsOf(const Register& reg);
    // The highest bit a bit row may name: 31 on a 32-bit register described
    // above it, 15 otherwise.
    int LastBit(const Register& bitRow) const;
    std::optional<std::string> NameClash(const Register& reg) const;
    std::optional<std::string> AddressClash(const Register& reg) const;
    // Whether `reg` views the register placed at its address: see AddressClash.
    bool Views(const Register& reg, const WordUse& use) const;
    std::string Overlap(const Register& reg, std::size_t holder) const;
    std::optional<std::string> ScaleRegisterFault(const Register& scaled) const;
    std::optional<std::string> LoopbackFault(const Register& input) const;
    const Register* Find(std::string_view name) const;

    std::vector<Register> registers_;  // in the order added
    std::vector<int> lines_;
    std::unordered_map<std::string_view, std::size_t> byName_;
    std::array<Words, 4> words_;  // by kind, by address
    // SunSpec rows' offsets, by model and instance.
    std::map<std::pair<int, int>, Words> modelWords_;
};

// A whole map: lines[i] is where registers[i] stands, or, without lines,
// its place in the map from 1.
std::optional<MapProblem> CheckMap(RegisterList registers, const int* lines = nullptr);

}  // namespace corvane_sim
