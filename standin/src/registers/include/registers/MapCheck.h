#pragma once

#include "registers/Register.h"
#include "registers/RegisterMap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    Order,
    Scale,
    Offset,
    WriteFunction,
    Max,
    Min,
    Default,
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
// Their names are viewed: their text must outlive the registers.
class MapChecker {
public:
    // The first fault of `reg` alone or beside the registers added before.
    // Without `written`, reasons show the numbers as the check prints them.
    std::optional<MapProblem> Add(const Register& reg, int line,
                                  const WrittenNumbers* written = nullptr);

    // Room for about this many registers, made at once.
    void Reserve(std::size_t registers);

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
    // The registers that name another: by a scale, or as what they read back.
    struct Link {
        std::size_t index;
        std::string_view scaleRegister;
        std::string_view loopbackOf;
    };
    // Whether `reg` comes after the last register added, by name or (among
    // its kind) by address, while those came in order: then it clashes with
    // none.
    bool NameAfterLast(const Register& reg) const;
    bool AddressAfterLast(const Register& reg) const;
    // Whether `reg`, not after the last, shares a name or an address with
    // one added before, and if so, why in `why`.
    bool NameClash(const Register& reg, std::string& why);
    bool AddressClash(const Register& reg, std::string& why);
    bool TableClash(const Register& reg, std::string& why) const;
    std::string Twin(const Register& reg, std::size_t twin) const;
    std::string BitClash(const Register& reg) const;
    // The index of the register of that name, or -1.
    long Find(std::string_view name) const;
    long Find(std::string_view name, std::size_t hash) const;
    void Remember(std::size_t index, std::size_t hash);
    void MakeNameSlots();
    void MakeAddressTables(std::size_t kind);
    void Place(const Register& reg, std::uint32_t index);
    void PlaceInTables(const Register& reg, std::uint32_t index);
    std::string Overlap(const Register& reg, std::uint32_t owner) const;
    std::optional<std::string> ScaleRegisterFault(std::size_t scaled,
                                                  std::string_view source) const;

    std::vector<Register> registers_;  // in the order added
    std::vector<int> lines_;
    std::vector<Link> links_;
    // While each name is above the one before, none can repeat and names
    // are found by halving: most maps never make the slots.
    bool namesInOrder_ = true;
    // Open addressing on the names: index + 1 into registers_, 0 for free.
    std::vector<std::uint32_t> slots_;

    // While each register of a kind starts at or after the end of the one
    // before it, none can overlap another: most maps never make the tables.
    struct KindInOrder {
        bool inOrder = true;
        std::uint32_t end = 0;  // past the last address taken
        // The word of the last register if that is a bit row, and the bits
        // taken in it; -1 for none.
        long bitWord = -1;
        std::uint16_t bits = 0;
    };
    std::array<KindInOrder, 4> inOrder_{};

    // A value per address, 0 until set, in blocks made as they are first
    // set: a map touches only the memory of the addresses it uses.
    template <typename T>
    class AddressTable {
    public:
        T Get(std::size_t address) const
        {
            const auto& block = blocks_[address / kBlock];
            return block ? (*block)[address % kBlock] : T{};
        }
        void Set(std::size_t address, T value)
        {
            auto& block = blocks_[address / kBlock];
            if (!block) {
                block = std::make_unique<std::array<T, kBlock>>();
            }
            (*block)[address % kBlock] = value;
        }

    private:
        static constexpr std::size_t kBlock = 256;
        std::array<std::unique_ptr<std::array<T, kBlock>>, 65536 / kBlock> blocks_;
    };

    // Of a kind out of order, which register holds each address (index + 1,
    // 0 for none), and for holding and input registers described by bits,
    // the bits taken.
    struct AddressTables {
        AddressTable<std::uint32_t> owner;
        AddressTable<std::uint16_t> bitsTaken;
    };
    std::array<std::unique_ptr<AddressTables>, 4> tables_;
};

// A whole map: lines[i] is where registers[i] stands, or, without lines,
// its place in the map from 1.
std::optional<MapProblem> CheckMap(RegisterList registers, const int* lines = nullptr);

}  // namespace corvane_sim
