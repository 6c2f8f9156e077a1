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
// WireFormat.h describes, for a Modbus server to answer from. The map's
// access rules and ranges apply as they do to a local caller. Every
// register of a map is a holding register: the other three tables are
// empty, and each address of them is an illegal data address.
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

    // A write must cover whole registers (illegal data value if not), none
    // read-only or unmapped (illegal data address). Values out of range are
    // stored clipped, as a local write would store them; NaN is refused. A
    // write that could not have the device's lock in time: device busy.
    int Write(int address, const std::vector<std::uint16_t>& words);
    // The same for coils.
    int WriteCoils(int address, const std::vector<bool>& bits);
    // Changes the bits of one holding register as MaskedWord() says, from
    // what the device holds at that moment: the register must be readable
    // and writable (illegal data address if not) and of one word (illegal
    // data value if not).
    int MaskWrite(const MaskWriteRequest& request);

private:
    const RegisterMap& map_;
    RegisterStore& reads_;
    RegisterStore& writes_;
    // The register of the table `function` reads that covers `address`.
    const Register* Covering(std::uint8_t function, int address) const;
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
