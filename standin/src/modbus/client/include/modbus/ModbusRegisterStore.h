#pragma once

#include "modbus/ModbusTransport.h"
#include "registers/RegisterStore.h"

#include <functional>
#include <memory>

namespace corvane_sim {

// A network device's registers, read and written through a transport, raw,
// in the table their kind names: holding registers read with function 3 and
// written with 6 or 16 as Register::WriteFunctionUsed() says (one 6 per word
// for a wider register that takes only 6), their words laid out as in
// WireFormat.h; input registers read with 4; coils read with 1 and written
// with 5 or 15; discrete inputs read with 2. A bit row reads its register's
// word (3 or 4) and takes its bit, and is written with mask write 22 alone.
// Input registers and discrete inputs are never written. Failures throw
// Failure with the transport's status; a coil or bit other than 0 or 1, or
// a write of a read-only kind, throws before anything is sent.
class ModbusRegisterStore final : public RegisterStore {
public:
    // `timeoutMs` gives the timeout in force at each call: callers may change it.
    ModbusRegisterStore(std::unique_ptr<ModbusTransport> transport, std::function<int()> timeoutMs);

    RawValues Load(const Register& reg) const override;
    void Save(const Register& reg, const RawValues& values) override;

private:
    // Reconnecting changes the transport, not what the store is.
    std::unique_ptr<ModbusTransport> transport_;
    std::function<int()> timeoutMs_;
};

}  // namespace corvane_sim
