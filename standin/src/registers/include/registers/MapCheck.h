#pragma once

#include "registers/Register.h"
#include "registers/RegisterMap.h"

#include <array>
#include <cstddef>
#include <cstdint>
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
    MapProblem() = default;
    MapProblem(int line, std::string reason, std::string hint = {})
        : line(line), reason(std::move(reason)), hint(std::move(hint))
    {
    }

    int line = 0;
    std::string reason;
    // What to do about it, where the reader can tell; empty otherwise.
    std::string hint;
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
    // Room made at once for about as many registers as expected.
    explicit MapChecker(std::size_t expected = 0);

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
    // The words a register takes, from `first` to `end`: a whole register's,
    // or one word of bit rows, the first of them the register `index`, and
    // the bits they take (bit rows of the word, or views of the register).
    struct Span {
        int end;
        std::size_t index;
        std::uint32_t bits;
    };
    using Spans = std::vector<std::pair<int, Span>>;
    // The spans of the register's kind, or of its SunSpec model's instance.
    const Spans* SpansOf(const Register& reg) const;
    Spans& SpansOf(const Register& reg);
    // The whole register a row above placed at the row's address, if any.
    const Span* WholeAt(const Register& reg) const;
    // The highest bit a bit row may name: 31 on a 32-bit register described
    // above it, 15 otherwise.
    int LastBit(const Register& bitRow) const;
    // Whether `reg` views the whole register of `whole`: see AddressClash.
    bool Views(const Register& reg, const Span& whole) const;
    std::optional<std::string> NameClash(const Register& reg) const;
    std::optional<std::string> AddressClash(const Register& reg) const;
    std::string Overlap(const Register& reg, std::size_t holder) const;
    std::string BitClash(const Register& reg) const;
    std::optional<std::string> ScaleRegisterFault(const Register& scaled) const;
    std::optional<std::string> LoopbackFault(const Register& input) const;
    const Register* Find(std::string_view name) const;

    std::vector<Register> registers_;  // in the order added
    std::vector<int> lines_;
    std::unordered_map<std::string_view, std::size_t> byName_;
    // By kind, then first word: sorted, found by halving (most maps list a
    // kind in address order, and each addition is then at the end).
    std::array<Spans, 4> spans_;
    // SunSpec rows' offsets, by model and instance.
    std::map<std::pair<int, int>, Spans> modelSpans_;
    // The whole rows viewing each register that has any, by its index.
    std::unordered_map<std::size_t, std::vector<std::size_t>> views_;
};

// A whole map: lines[i] is where registers[i] stands, or, without lines,
// its place in the map from 1.
std::optional<MapProblem> CheckMap(RegisterList registers, const int* lines = nullptr);

}  // namespace corvane_sim
