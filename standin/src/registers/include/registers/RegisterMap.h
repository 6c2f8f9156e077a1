#pragma once

#include "registers/Register.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// Registers laid end to end, viewed.
class RegisterList {
public:
    constexpr RegisterList() = default;
    constexpr RegisterList(const Register* first, std::size_t count) : first_(first), count_(count)
    {
    }
    template <std::size_t N>
    constexpr RegisterList(const Register (&table)[N]) : RegisterList(table, N)
    {
    }

    const Register* begin() const { return first_; }
    const Register* end() const { return first_ + count_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Register& operator[](std::size_t i) const { return first_[i]; }
    const Register& front() const { return *first_; }

private:
    const Register* first_ = nullptr;
    std::size_t count_ = 0;
};

// A device's registers. A map is checked before it is made (MapChecker): a
// file's as it is read, the built-in one when the library is built. Its
// registers overlap nowhere within a kind but where a row views the
// register an earlier row placed at its address (its bits, or its raw value
// scaled otherwise): such views share that register's values. So at most
// one whole register of a kind, viewed or not, covers an address; a
// register described bit by bit alone has only bit rows. SunSpec rows have
// no address of their own (a device's models say where they are) and are
// reached by name only.
class RegisterMap {
public:
    // Registers of its own. Their text is viewed; `text`, if given, is what
    // it lies in, kept with the map. `stateTag` names the state files of a
    // map read from a file (see StateTag()).
    explicit RegisterMap(std::vector<Register> registers, std::string stateTag = {},
                         std::shared_ptr<const void> text = {});
    // A constant table, viewed where it lies: a start-up copies none of it.
    explicit RegisterMap(RegisterList table);

    // Views into its own registers: moved, never copied.
    RegisterMap(RegisterMap&&) = default;
    RegisterMap& operator=(RegisterMap&&) = default;
    RegisterMap(const RegisterMap&) = delete;
    RegisterMap& operator=(const RegisterMap&) = delete;

    const Register* FindByName(std::string_view name) const;
    // The whole register of the kind that starts at this address, if any
    // (the one its views view).
    const Register* FindByAddress(RegisterKind kind, int address) const;
    // The whole register of the kind one of whose words (or bits, for coils
    // and discrete inputs) is at this address, if any.
    const Register* FindCovering(RegisterKind kind, int address) const;
    // The bit rows of the 16-bit register of the kind at this address, by
    // bit, where the map has no whole row of it.
    std::vector<const Register*> BitsAt(RegisterKind kind, int address) const;

    // The register whose values `reg` shares: the one it views, or itself.
    const Register& Holder(const Register& reg) const
    {
        return registers_[holderOf_[IndexOf(reg)]];
    }
    bool IsView(const Register& reg) const { return &Holder(reg) != &reg; }
    // Whether other rows view it.
    bool HasViews(const Register& reg) const { return viewed_[IndexOf(reg)]; }
    // Whether a simulated device keeps what is written to the register's
    // values: one of the rows sharing them is read-write.
    bool Keeps(const Register& reg) const { return keeps_[holderOf_[IndexOf(reg)]]; }
    // Whether its values have a line of their own in a state file: kept,
    // and no view of another's.
    bool HasStateLine(const Register& reg) const { return !IsView(reg) && Keeps(reg); }
    // Holding registers, which calls by address reach.
    const Register* FindByAddress(int address) const
    {
        return FindByAddress(RegisterKind::Holding, address);
    }
    const Register* FindCovering(int address) const
    {
        return FindCovering(RegisterKind::Holding, address);
    }
    RegisterList Registers() const { return registers_; }

    // A device's values lie in one array, each register's count of them in
    // map order from FirstValue(reg), a view's being its holder's; `reg`
    // must be one of this map's.
    std::size_t FirstValue(const Register& reg) const { return firstValue_[IndexOf(reg)]; }
    std::size_t ValueCount() const { return valueCount_; }

    // The built-in map, whose simulated devices describe themselves through
    // its registers and keep the state files of every earlier release.
    bool IsBuiltin() const { return stateTag_.empty(); }
    // Empty for the built-in map. A map read from a file has a fingerprint
    // of its stored registers here: its devices keep their values in state
    // files of their own, and their registers are plain (no identity values).
    const std::string& StateTag() const { return stateTag_; }
    // For a map read from a file, once its registers are known.
    void SetStateTag(std::string tag) { stateTag_ = std::move(tag); }

private:
    std::size_t IndexOf(const Register& reg) const
    {
        return static_cast<std::size_t>(&reg - registers_.begin());
    }
    // The registers by kind, first address, then bit; who views whom; and
    // where each register's values start.
    void Index();

    std::vector<Register> owned_;  // empty for a table
    std::shared_ptr<const void> text_;
    RegisterList registers_;
    std::vector<std::size_t> firstValue_;
    std::size_t valueCount_ = 0;
    std::vector<std::size_t> holderOf_;
    std::vector<bool> viewed_;
    std::vector<bool> keeps_;  // by holder
    // Registers at fixed addresses, views left out.
    std::vector<std::size_t> byAddress_;
    std::string stateTag_;
};

// Every value of a device, laid out by its map (RegisterMap::FirstValue).
using ValueArray = RawValues;

// Registers every simulated device has: the built-in map, made from
// standin/maps/corvane-builtin.csv when the library is built.
const RegisterMap& StandardRegisterMap();
// The line of that file each of its registers stands on, in map order.
const int* StandardRegisterLines();

}  // namespace corvane_sim
