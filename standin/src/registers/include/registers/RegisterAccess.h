#pragma once

#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"
#include "registers/Scaling.h"
#include "status/Status.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace corvane_sim {

// What a name can do: CVM_eReadName and CVM_eWriteName reach a register of
// one value that can be read, or written. The one rule for the library,
// the server and completion alike; the status says why not (Status::Ok if
// it can).
Status ReadByNameStatus(const Register& reg);
Status WriteByNameStatus(const Register& reg);
inline bool CanRead(const Register& reg)
{
    return ReadByNameStatus(reg) == Status::Ok;
}
inline bool CanWrite(const Register& reg)
{
    return WriteByNameStatus(reg) == Status::Ok;
}

// Raw values as the wire carries them (a server's writes), made what the
// register keeps: refused as a write of values is (read-only, NaN, a BOOL
// other than 0 or 1), then clamped to its raw range, `clipped` set if that
// changed one. The raw range is the type's for a register scaled by
// another register's power of ten, whatever that register holds.
Status KeptRaw(const Register& reg, RawValues& raw, bool& clipped);

// One CVM_eAddresses frame. A frame of a scalar type reads or writes
// numValues registers of that type laid end to end from `address`; a BYTE
// frame reads or writes the first numValues bytes of the BYTE register there.
struct AddressFrame {
    int address;
    int type;
    bool write;
    int numValues;
};

// Register reads and writes of one device, checked against its map, in the
// registers' values: the store keeps raw values, and a register's value is
// its raw value scaled (see Register). Names reach registers of every kind;
// addresses reach whole holding registers only. All functions return a
// status; a call that fails its checks sends and changes nothing (one that
// fails in its store, a network device or a state file that could not be
// written, may have written the registers before the failure).
class RegisterAccess {
public:
    RegisterAccess(const RegisterMap& map, RegisterStore& store);

    // A read whose raw value, or whose scale register's, is a "no value"
    // mark gives NaN and Status::NoValue; a write whose raw value would be
    // one is refused with Status::NoValueMarker (NoValue.h).
    Status ReadName(std::string_view name, double& value);
    Status WriteName(std::string_view name, double value);

    // One name's reading, raw, for a caller that prints it exact: the
    // register, the raw value and the scaling the device had; `status` as
    // ReadName() gives it (Ok, NoValue, or why there is no value).
    struct NameReading {
        const Register* reg = nullptr;  // nullptr: the map has no such name
        Status status = Status::Ok;
        RawValue raw;
        Scaling scaling;
    };
    // Every name's reading, each register the names need (their scale
    // registers too) loaded once, and those of one table that lie together
    // as one reading (RegisterStore::LoadTogether), over gaps of up to
    // `gapWords` unnamed addresses. A device that refuses a reading of
    // several with an exception 2 or 3 (an address it lacks, a count it
    // will not serve) has each register read alone, so that only a name
    // that fails alone fails.
    std::vector<NameReading> ReadNames(const std::vector<std::string_view>& names, int gapWords);
    Status ReadAddress(int address, int type, double& value);
    // Frames run in order, taking their values from `values` one after the
    // other. Frames before a failing one keep their effect; the failing
    // frame's address goes to errorAddress. A value read as no value is
    // NaN, the others are read, and the call returns Status::NoValue.
    Status RunFrames(const std::vector<AddressFrame>& frames, double* values, int& errorAddress);

    // Raw values as the wire carries them, made what the register keeps
    // (KeptRaw, Status::ValueClipped if clipped) and saved.
    Status WriteRaw(const Register& reg, RawValues raw);

    // The register's scaling as the device has it now: a scale register is
    // read for it. Throws Failure(Status::InvalidScaleFactor) for a scale
    // register whose value names no power of ten we take, or a scale no
    // value converts back through.
    Scaling ScalingOf(const Register& reg) const;

private:
    // A register's raw values as read, and its scaling then; `noValue` when
    // one of them, or its scale register's value, is a "no value" mark.
    struct Reading {
        RawValues raw;
        Scaling scaling;
        bool noValue = false;
    };
    // Reads a register and the register scaling it together (one request,
    // on a network device, where they lie in one span). Throws as
    // ScalingOf() does, but for a scale register holding its mark.
    Reading Read(const Register& reg) const;
    // `reg`'s reading of its raw values, and its scale register's where it
    // has one.
    Reading ReadingOf(const Register& reg, const RawValues& raw, const RawValues* factorRaw) const;
    // Registers of one table lying together: as one reading where the store
    // can; `loaded` gets each one's values or the status of its failure.
    struct Loaded {
        const Register* reg;
        RawValues raw;
        Status status = Status::Ok;
    };
    void LoadSpan(const std::vector<const Register*>& span, int gapWords,
                  std::vector<Loaded>& loaded) const;
    // Whether no register at [from, to) of the table is one no read may have
    // (a write-only one), for a span to reach over.
    bool NoneUnreadable(RegisterKind kind, int from, int to) const;
    // The register holding `reg`'s power of ten, checked to be one that can.
    const Register& ScaleFactorOf(const Register& reg) const;
    // `reg`'s scaling when its scale register holds `factor`'s raw values.
    static Scaling ScalingAt(const Register& reg, const Register& factor,
                             const RawValues& factorRaw);
    // Saves `raw` made from values by `make`, scaled as the device is when
    // the write is made.
    void SaveScaled(const Register& reg, const std::function<RawValues(const Scaling&)>& make);

    struct Slot {
        const Register* reg;
        std::size_t element;
    };
    Status Resolve(const AddressFrame& frame, std::vector<Slot>& slots) const;
    // `clipped` and `noValue` are set by a frame whose write was clipped, or
    // whose read gave no value.
    struct Warnings {
        bool clipped = false;
        bool noValue = false;
    };
    Status RunFrame(const AddressFrame& frame, double* values, Warnings& warnings);
    void Transfer(const AddressFrame& frame, const std::vector<Slot>& slots, double* values,
                  Warnings& warnings);
    const RegisterMap& map_;
    RegisterStore& store_;
};

}  // namespace corvane_sim
