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

// A simulated device's registers as holding registers, laid out as
// WireFormat.h describes, for a Modbus server to answer from. The map's
// access rules and ranges apply as they do to a local caller.
//
// Reads and writes go to stores of their own, so that they can run on two
// threads: Read() and MarkStale() on one, Write() on another. (Given one
// store for both, all calls belong to one thread.)
class RegisterServer {
public:
    RegisterServer(const RegisterMap& map, RegisterStore& reads, RegisterStore& writes);

    // Appends `count` words from `address` to `out`, high byte first as a
    // reply carries them, and returns kNoException; or returns the exception
    // and leaves `out` as it was. A read answers what the device holds,
    // whoever wrote it (a server runs for long; the programs open the same
    // device meanwhile): the first read after MarkStale() picks up what
    // changed since, later ones answer from that copy. It may start or end
    // inside a register of two or more words. Words of no register, or of a
    // write-only one: illegal data address.
    int Read(int address, int count, std::vector<std::uint8_t>& out);
    void MarkStale() { stale_ = true; }

    // A write must cover whole registers (illegal data value if not), none
    // read-only or unmapped (illegal data address). Values out of range are
    // stored clipped, as a local write would store them; NaN is refused. A
    // write that could not have the device's lock in time: device busy.
    int Write(int address, const std::vector<std::uint16_t>& words);

private:
    const RegisterMap& map_;
    RegisterStore& reads_;
    RegisterStore& writes_;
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
