#pragma once

#include "modbus/ModbusTransport.h"
#include "modbus/SunSpecModels.h"
#include "registers/RegisterStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvane_sim {

// A network device's registers, read and written through a transport, raw,
// in the table their kind names: holding registers read with function 3 and
// written with 6 or 16 as Register::WriteFunctionUsed() says (one 6 per word
// for a wider register that takes only 6), their words laid out as in
// WireFormat.h; input registers read with 4; coils read with 1 and written
// with 5 or 15; discrete inputs read with 2. A bit row reads the word that
// holds its bit (3 or 4) and takes the bit, and is written with mask write
// 22 alone: bit N of the 16-bit word at its address, or, for a row viewing
// a whole register of the map, bit N of that register's value, in the word
// its type and byte order put it in. Input registers and discrete inputs
// are never written. Failures throw Failure with the transport's status; a
// coil or bit other than 0 or 1, or a write of a read-only kind, throws
// before anything is sent.
//
// SunSpec rows are read and written where the device has their model
// (SunSpecModels). Registers loaded together (LoadTogether) are read with one
// request when they are of one table and lie within 125 words (2,000 coils
// or discrete inputs) of each other that the device lets a read reach: each
// word one of a readable row of the map (or in a gap the caller allows), or
// all in the device's SunSpec models; a SunSpec row's model header, while it
// is still to be confirmed, is read with them.
class ModbusRegisterStore final : public RegisterStore {
public:
    // `timeoutMs` gives the timeout in force at each call: callers may change
    // it. Without a map (a caller that knows its registers alone), no row
    // views another and every register is read by itself; without `models`,
    // a SunSpec row's models are found on the device in each process.
    ModbusRegisterStore(std::unique_ptr<ModbusTransport> transport, std::function<int()> timeoutMs,
                        const RegisterMap* map = nullptr,
                        std::unique_ptr<SunSpecModels> models = nullptr);

    RawValues Load(const Register& reg) const override;
    void Save(const Register& reg, const RawValues& values) override;
    std::optional<std::vector<RawValues>> LoadTogether(const std::vector<const Register*>& regs,
                                                       int gapWords = 0) const override;

private:
    // The words one register's load reads, and how its values come of them.
    struct Reading {
        Register placed;  // at its address on the device
        int first = 0;    // of the words read
        int words = 0;
        std::uint16_t bitMask = 0;  // for a bit row: its bit in the one word
        SunSpecModels::Place sunspec;
    };
    Reading ReadingOf(const Register& reg) const;
    // The register at its place on the device: a SunSpec row at its model's.
    Register Placed(const Register& reg, SunSpecModels::Place* place) const;
    // Reads [first, first + count) of a table of words.
    std::vector<std::uint16_t> ReadWords(RegisterKind kind, int first, int count) const;
    // Whether a read of [from, to) of the table reaches only registers the
    // device lets a read have, and gaps of at most `gap` unnamed addresses.
    bool Readable(RegisterKind kind, bool sunspec, int from, int to, int gap) const;
    // One register's values, with its SunSpec header where one is to be
    // confirmed; false if that header was not as expected.
    bool LoadOne(const Reading& reading, RawValues& values) const;
    // One read of all; nothing if they are not in one readable span; false
    // within if a SunSpec header was not as expected.
    std::optional<bool> LoadAsOne(const std::vector<Reading>& readings,
                                  std::vector<RawValues>& values, int gap) const;
    // A SunSpec row's model header as the device holds it; false if not as
    // expected.
    bool Confirmed(const SunSpecModels::Place& place, const std::uint16_t* header) const;
    RawValues ValuesOf(const Reading& reading, const std::uint16_t* words) const;

    // Reconnecting changes the transport, not what the store is.
    std::unique_ptr<ModbusTransport> transport_;
    std::function<int()> timeoutMs_;
    const RegisterMap* map_;
    std::unique_ptr<SunSpecModels> models_;
};

}  // namespace corvane_sim
