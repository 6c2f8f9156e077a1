#pragma once

#include "modbus/protocol/Pdu.h"
#include "registers/RegisterMap.h"
#include "registers/RegisterStore.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvane_sim {

// A simulated device's registers as the wire sees them, laid out as
// WireFormat.h describes, for a Modbus server to answer from: the map's
// holding registers, input registers, coils and discrete inputs, each kind
// its own table. The map's access rules and ranges apply as they do to a
// local caller, on raw values: scaling is the client's business, so a word
// carries what the device holds. A 16-bit register described by bit rows is
// one word made of them: bits no row names read 0, and a write of that word
// sets each writable row from its bit and drops the others.
//
// Reads and writes go to stores of their own, so that they can run on two
// threads: the reads and MarkStale() on one, the writes on another. (Given
// one store for both, all calls belong to one thread.)
class RegisterServer {
public:
    RegisterServer(const RegisterMap& map, RegisterStore& reads, RegisterStore& writes);

    // Appends `count` words from `address` of the table `function` reads
    // (3: holding, 4: input registers) to `out`, high byte first as a reply
    // carries them, and returns kNoException; or returns the exception and
    // leaves `out` as it was. A read answers what the device holds,
    // whoever wrote it (a server runs for long; the programs open the same
    // device meanwhile): the first read after MarkStale() picks up what
    // changed since, later ones answer from that copy. It may start or end
    // inside a register of two or more words. Words of no register, or of a
    // write-only one: illegal data address.
    int ReadRegisters(std::uint8_t function, int address, int count,
                      std::vector<std::uint8_t>& out);
    // The same for `count` bits of the table `function` reads (1: coils,
    // 2: discrete inputs), into `bits`.
    int ReadBits(std::uint8_t function, int address, int count, std::vector<bool>& bits);
    void MarkStale() { stale_ = true; }

    // Writes holding registers. A write must cover whole registers (illegal
    // data value if not), none read-only or unmapped (illegal data address;
    // input registers are another table, so a write there finds none). Raw
    // values out of the range min and max give are stored clipped, as a
    // local write would store them; NaN, and a BOOL word other than 0 or 1,
    // are illegal data values. A write that could not have the device's lock
    // in time: device busy.
    int Write(int address, const std::vector<std::uint16_t>& words);
    // The same for coils.
    int WriteCoils(int address, const std::vector<bool>& bits);
    // Changes the bits of one word of a holding register as MaskedWord()
    // says, from what the device holds at that moment: the register must be
    // readable and writable (illegal data address if not); of a register of
    // more words, the other words stay. Of a register described by bit rows,
    // each row both readable and writable is changed, one at a time under
    // the lock.
    int MaskWrite(const MaskWriteRequest& request);

private:
    const RegisterMap& map_;
    RegisterStore& reads_;
    RegisterStore& writes_;
    // The word at `address` of a holding or input register described by
    // bit rows, or the exception if none is there to read.
    int ReadBitRows(RegisterKind kind, int address, std::uint16_t& word);
    // Before a read: what changed since MarkStale(); the exception, if the
    // device's values cannot be had.
    int Refresh();

    bool stale_ = true;
    int readFailure_ = kNoException;  // of the last refresh
};

// How long a server's write waits for another process's lock on the device
// before it is answered "busy".
inline constexpr std::chrono::milliseconds kServerLockPatience{250};

// The stores a server of simulated device `serial` answers from, kept where
// the library keeps that device's state: reads never wait for the device's
// lock, a write waits kServerLockPatience for it. Throws Failure as an
// open of the device would.
struct ServedStores {
    std::unique_ptr<RegisterStore> reads;
    std::unique_ptr<RegisterStore> writes;
};
ServedStores MakeServedStores(int serial, const RegisterMap& map,
                              const std::optional<std::filesystem::path>& stateFolder);

}  // namespace corvane_sim
