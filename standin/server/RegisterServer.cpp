#include "RegisterServer.h"

#include "StateFolderWatch.h"
#include "library/DeviceIdentity.h"
#include "library/DeviceTable.h"
#include "modbus/protocol/Words.h"
#include "registers/DataType.h"
#include "registers/RegisterAccess.h"
#include "registers/WireFormat.h"
#include "status/Status.h"
#include "store/FileRegisterStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    case Status::ModbusDeviceBusy: return kDeviceBusy;
    default: return kDeviceFailure;
    }
}

// A state file's store, looked at again only when its folder's watch says
// something there may have changed: most reads then cost no look at all.
class WatchedRegisterStore final : public RegisterStore {
public:
    WatchedRegisterStore(std::unique_ptr<RegisterStore> store, std::filesystem::path folder)
        : store_(std::move(store)), watch_(std::move(folder))
    {
    }
    std::vector<double> Load(const Register& reg) const override { return store_->Load(reg); }
    void Save(const Register& reg, const std::vector<double>& values) override
    {
        store_->Save(reg, values);
    }
    void Change(const Register& reg,
                const std::function<void(std::vector<double>&)>& change) override
    {
        store_->Change(reg, change);
    }
    void Refresh() override
    {
        if (mustRefresh_ || watch_.MayHaveChanged()) {
            // Until a refresh succeeds, every one is tried.
            mustRefresh_ = true;
            store_->Refresh();
            mustRefresh_ = false;
        }
    }

private:
    std::unique_ptr<RegisterStore> store_;
    StateFolderWatch watch_;
    bool mustRefresh_ = false;
};

}  // namespace

RegisterServer::RegisterServer(const RegisterMap& map, RegisterStore& reads, RegisterStore& writes)
    : map_(map), reads_(reads), writes_(writes)
{
}

const Register* RegisterServer::Covering(std::uint8_t function, int address) const
{
    return function == kReadHoldingRegisters ? map_.FindCovering(address) : nullptr;
}

int RegisterServer::Refresh()
{
    if (stale_) {
        stale_ = false;
        try {
            reads_.Refresh();
            readFailure_ = kNoException;
        } catch (const Failure& failure) {
            readFailure_ = ExceptionFor(failure.GetStatus());
        }
    }
    return readFailure_;
}

int RegisterServer::ReadRegisters(std::uint8_t function, int address, int count,
                                  std::vector<std::uint8_t>& out)
{
    if (const int exception = Refresh(); exception != kNoException) {
        return exception;
    }
    const std::size_t start = out.size();
    const int end = address + count;
    for (int word = address; word < end;) {
        const Register* reg = Covering(function, word);
        if (reg == nullptr || !reg->Readable()) {
            out.resize(start);
            return kIllegalDataAddress;
        }
        std::vector<std::uint16_t> words;
        try {
            words = ToWords(*reg, reads_.Load(*reg));
        } catch (const Failure& failure) {
            out.resize(start);
            return ExceptionFor(failure.GetStatus());
        }
        const int last = std::min(end, reg->address + reg->Words());
        for (int at = word; at < last; ++at) {
            AppendWord(out, words[static_cast<std::size_t>(at - reg->address)]);
        }
        word = last;
    }
    return kNoException;
}

int RegisterServer::ReadBits(std::uint8_t function, int address, int count, std::vector<bool>& bits)
{
    if (const int exception = Refresh(); exception != kNoException) {
        return exception;
    }
    bits.clear();
    const int end = address + count;
    for (int bit = address; bit < end;) {
        const Register* reg = Covering(function, bit);
        if (reg == nullptr || !reg->Readable()) {
            return kIllegalDataAddress;
        }
        std::vector<double> values;
        try {
            values = reads_.Load(*reg);
        } catch (const Failure& failure) {
            return ExceptionFor(failure.GetStatus());
        }
        const int last = std::min(end, reg->address + reg->count);
        for (int at = bit; at < last; ++at) {
            bits.push_back(values[static_cast<std::size_t>(at - reg->address)] != 0);
        }
        bit = last;
    }
    return kNoException;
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
        const Register* reg = map_.FindCovering(word);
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
    RegisterAccess access(map_, writes_);
    for (auto& p : pending) {
        int errorAddress = 0;
        const Status rc = access.RunFrames(
            {AddressFrame{p.reg->address, static_cast<int>(p.reg->type), true, p.reg->count}},
            p.values.data(), errorAddress);
        if (const int exception = ExceptionFor(rc); exception != kNoException) {
            return exception;
        }
    }
    return kNoException;
}

int RegisterServer::WriteCoils(int address, const std::vector<bool>& bits)
{
    struct Pending {
        const Register* reg;
        std::vector<double> values;
    };
    // Everything is checked before anything is written.
    std::vector<Pending> pending;
    const int end = address + static_cast<int>(bits.size());
    for (int bit = address; bit < end;) {
        const Register* reg = Covering(kReadCoils, bit);
        if (reg == nullptr || !reg->Writable()) {
            return kIllegalDataAddress;
        }
        if (reg->address != bit || reg->address + reg->count > end) {
            return kIllegalDataValue;
        }
        const auto first = bits.begin() + (bit - address);
        pending.push_back({reg, std::vector<double>(first, first + reg->count)});
        bit += reg->count;
    }
    try {
        for (const auto& p : pending) {
            writes_.Save(*p.reg, p.values);
        }
    } catch (const Failure& failure) {
        return ExceptionFor(failure.GetStatus());
    }
    return kNoException;
}

int RegisterServer::MaskWrite(const MaskWriteRequest& request)
{
    const Register* reg = Covering(kReadHoldingRegisters, request.address);
    if (reg == nullptr || !reg->Readable() || !reg->Writable()) {
        return kIllegalDataAddress;
    }
    if (reg->Words() != 1) {
        return kIllegalDataValue;
    }
    try {
        writes_.Change(*reg, [&](std::vector<double>& values) {
            const std::uint16_t word =
                MaskedWord(ToWords(*reg, values).front(), request.andMask, request.orMask);
            values = FromWords(*reg, &word);
            for (double& value : values) {
                value = Coerce(reg->type, reg->min, reg->max, value).value;
            }
        });
    } catch (const Failure& failure) {
        return ExceptionFor(failure.GetStatus());
    }
    return kNoException;
}

ServedStores MakeServedStores(int serial, const RegisterMap& map,
                              const std::optional<std::filesystem::path>& stateFolder)
{
    const auto& devices = SimulatedDevices();
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const SimDevice& d) { return d.serialNumber == serial; });
    if (device == devices.end()) {
        throw Failure(Status::DeviceNotFound);
    }
    // A read only needs the lock to set a bad file aside, which a write
    // does as well: it tries once and otherwise answers the defaults.
    auto reads =
        MakeStateStoreWithPatience(stateFolder, serial, map, InitialValueArray(*device, map),
                                   std::chrono::milliseconds(0), Status::ModbusDeviceBusy);
    if (stateFolder) {
        reads = std::make_unique<WatchedRegisterStore>(std::move(reads), *stateFolder);
    }
    return {std::move(reads),
            MakeStateStoreWithPatience(stateFolder, serial, map, InitialValueArray(*device, map),
                                       kServerLockPatience, Status::ModbusDeviceBusy)};
}

}  // namespace corvane_sim
