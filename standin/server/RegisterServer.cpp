#include "RegisterServer.h"

#include "registers/WireFormat.h"

#include <algorithm>
#include <cmath>

namespace corvane_sim {

namespace {

int ExceptionFor(Status status)
{
    switch (status) {
    case Status::Ok:
    case Status::ValueClipped:  // Modbus has no warnings; the value is stored
        return kNoException;
    case Status::InvalidAddress:
    case Status::RegisterReadOnly:
    case Status::RegisterWriteOnly: return kIllegalDataAddress;
    case Status::InvalidArgument:
    case Status::InvalidValueCount:
    case Status::InvalidDataType: return kIllegalDataValue;
    default: return kDeviceFailure;
    }
}

}  // namespace

RegisterServer::RegisterServer(Library& library, int handle, const RegisterMap& map)
    : library_(library), handle_(handle), map_(map)
{
}

const Register* RegisterServer::RegisterAt(int address) const
{
    return map_.FindCovering(address);
}

RegisterServer::ReadResult RegisterServer::Read(int address, int count)
{
    if (const int exception = ExceptionFor(library_.Refresh(handle_)); exception != kNoException) {
        return {exception, {}};
    }
    ReadResult result;
    const int end = address + count;
    for (int word = address; word < end;) {
        const Register* reg = RegisterAt(word);
        if (reg == nullptr || !reg->Readable()) {
            return {kIllegalDataAddress, {}};
        }
        std::vector<double> values(static_cast<std::size_t>(reg->count));
        int errorAddress = 0;
        const Status rc = library_.RunFrames(
            handle_, {AddressFrame{reg->address, static_cast<int>(reg->type), false, reg->count}},
            values.data(), errorAddress);
        if (const int exception = ExceptionFor(rc); exception != kNoException) {
            return {exception, {}};
        }
        const auto words = ToWords(*reg, values);
        const int regEnd = reg->address + reg->Words();
        const int last = std::min(end, regEnd);
        result.words.insert(result.words.end(), words.begin() + (word - reg->address),
                            words.begin() + (last - reg->address));
        word = last;
    }
    return result;
}

int RegisterServer::Write(int address, const std::vector<std::uint16_t>& words)
{
    struct Pending {
        const Register* reg;
        std::vector<double> values;
    };
    // Everything is checked before anything is written.
    std::vector<Pending> pending;
    const int end = address + static_cast<int>(words.size());
    for (int word = address; word < end;) {
        const Register* reg = RegisterAt(word);
        if (reg == nullptr || !reg->Writable()) {
            return kIllegalDataAddress;
        }
        if (reg->address != word || reg->address + reg->Words() > end) {
            return kIllegalDataValue;
        }
        auto values = FromWords(*reg, words.data() + (word - address));
        if (std::any_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
            return kIllegalDataValue;
        }
        pending.push_back({reg, std::move(values)});
        word += reg->Words();
    }
    for (auto& p : pending) {
        int errorAddress = 0;
        const Status rc = library_.RunFrames(
            handle_,
            {AddressFrame{p.reg->address, static_cast<int>(p.reg->type), true, p.reg->count}},
            p.values.data(), errorAddress);
        if (const int exception = ExceptionFor(rc); exception != kNoException) {
            return exception;
        }
    }
    return kNoException;
}

}  // namespace corvane_sim
