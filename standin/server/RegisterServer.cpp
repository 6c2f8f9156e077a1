#include "RegisterServer.h"

#include "StateFolderWatch.h"
#include "library/DeviceIdentity.h"
#include "library/DeviceTable.h"
#include "modbus/protocol/Words.h"
#include "registers/RegisterAccess.h"
#include "registers/WireFormat.h"
#include "status/Status.h"
#include "store/FileRegisterStore.h"

#include <algorithm>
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
    RawValues Load(const Register& reg) const override { return store_->Load(reg); }
    void Save(const Register& reg, const RawValues& values) override { store_->Save(reg, values); }
    void Change(const Register& reg, const std::function<void(RawValues&)>& change) override
    {
        store_->Change(reg, change);
    }
    void SaveFrom(const Register& reg, const Register& source,
                  const std::function<RawValues(const RawValues&)>& make) override
    {
        store_->SaveFrom(reg, source, make);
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

// The table each read function reads.
RegisterKind TableOf(std::uint8_t function)
{
    switch (function) {
    case kReadCoils: return RegisterKind::Coil;
    case kReadDiscreteInputs: return RegisterKind::Discrete;
    case kReadInputRegisters: return RegisterKind::Input;
    default: return RegisterKind::Holding;
    }
}

// A write's raw values as the register keeps them (clipped as a local write
// would keep them: Modbus has no warnings), or the exception.
int Kept(const Register& reg, RawValues& values)
{
    bool clipped = false;
    return ExceptionFor(KeptRaw(reg, values, clipped));
}

// What came of an operation on the stores, as its exception.
template <typename Operation>
int ExceptionOf(Operation&& operation)
{
    return ExceptionFor(StatusOf([&] {
        operation();
        return Status::Ok;
    }));
}

struct Pending {
    const Register* reg;
    RawValues values;
};

// Everything of a write is checked before anything of it is kept.
int SaveAll(RegisterStore& store, const std::vector<Pending>& pending)
{
    return ExceptionOf([&] {
        for (const auto& p : pending) {
            store.Save(*p.reg, p.values);
        }
    });
}

}  // namespace

RegisterServer::RegisterServer(const RegisterMap& map, RegisterStore& reads, RegisterStore& writes)
    : map_(map), reads_(reads), writes_(writes)
{
}

int RegisterServer::Refresh()
{
    if (stale_) {
        stale_ = false;
        readFailure_ = ExceptionOf([&] { reads_.Refresh(); });
    }
    return readFailure_;
}

int RegisterServer::ReadBitRows(RegisterKind kind, int address, std::uint16_t& word)
{
    bool readable = false;
    word = 0;
    for (const Register* row : map_.BitsAt(kind, address)) {
        if (!row->Readable()) {
            continue;
        }
        readable = true;
        const int exception = ExceptionOf([&] {
            if (reads_.Load(*row).front().Number() != 0) {
                word = static_cast<std::uint16_t>(word | (1u << row->bit));
            }
        });
        if (exception != kNoException) {
            return exception;
        }
    }
    return readable ? kNoException : kIllegalDataAddress;
}

int RegisterServer::ReadRegisters(std::uint8_t function, int address, int count,
                                  std::vector<std::uint8_t>& out)
{
    if (const int exception = Refresh(); exception != kNoException) {
        return exception;
    }
    const RegisterKind kind = TableOf(function);
    const std::size_t start = out.size();
    const int end = address + count;
    for (int word = address; word < end;) {
        const Register* reg = map_.FindCovering(kind, word);
        if (reg == nullptr) {
            std::uint16_t bits = 0;
            if (const int exception = ReadBitRows(kind, word, bits); exception != kNoException) {
                out.resize(start);
                return exception;
            }
            AppendWord(out, bits);
            ++word;
            continue;
        }
        if (!reg->Readable()) {
            out.resize(start);
            return kIllegalDataAddress;
        }
        std::vector<std::uint16_t> words;
        if (const int exception = ExceptionOf([&] { words = ToWords(*reg, reads_.Load(*reg)); });
            exception != kNoException) {
            out.resize(start);
            return exception;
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
    const RegisterKind kind = TableOf(function);
    bits.clear();
    const int end = address + count;
    for (int bit = address; bit < end; ++bit) {
        const Register* reg = map_.FindCovering(kind, bit);
        if (reg == nullptr || !reg->Readable()) {
            bits.clear();
            return kIllegalDataAddress;
        }
        if (const int exception =
                ExceptionOf([&] { bits.push_back(reads_.Load(*reg).front().Number() != 0); });
            exception != kNoException) {
            bits.clear();
            return exception;
        }
    }
    return kNoException;
}

int RegisterServer::Write(int address, const std::vector<std::uint16_t>& words)
{
    std::vector<Pending> pending;
    const int end = address + static_cast<int>(words.size());
    for (int word = address; word < end;) {
        const std::uint16_t* first = words.data() + (word - address);
        const Register* reg = map_.FindCovering(RegisterKind::Holding, word);
        if (reg == nullptr) {
            // A register described by bit rows: each writable row takes its bit.
            bool writable = false;
            for (const Register* row : map_.BitsAt(RegisterKind::Holding, word)) {
                if (row->Writable()) {
                    writable = true;
                    RawValues bit{static_cast<double>((*first >> row->bit) & 1u)};
                    if (const int exception = Kept(*row, bit); exception != kNoException) {
                        return exception;
                    }
                    pending.push_back({row, std::move(bit)});
                }
            }
            if (!writable) {
                return kIllegalDataAddress;
            }
            ++word;
            continue;
        }
        if (!reg->Writable()) {
            return kIllegalDataAddress;
        }
        if (reg->address != word || reg->address + reg->Words() > end) {
            return kIllegalDataValue;
        }
        // A BOOL word is 0 or 1, as a coil is FF00 or 0000.
        RawValues values = FromWords(*reg, first);
        if (const int exception = Kept(*reg, values); exception != kNoException) {
            return exception;
        }
        pending.push_back({reg, std::move(values)});
        word += reg->Words();
    }
    return SaveAll(writes_, pending);
}

int RegisterServer::WriteCoils(int address, const std::vector<bool>& bits)
{
    std::vector<Pending> pending;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const Register* reg = map_.FindCovering(RegisterKind::Coil, address + static_cast<int>(i));
        if (reg == nullptr || !reg->Writable()) {
            return kIllegalDataAddress;
        }
        RawValues bit{bits[i] ? 1.0 : 0.0};
        if (const int exception = Kept(*reg, bit); exception != kNoException) {
            return exception;
        }
        pending.push_back({reg, std::move(bit)});
    }
    return SaveAll(writes_, pending);
}

int RegisterServer::MaskWrite(const MaskWriteRequest& request)
{
    const auto masked = [&](std::uint16_t word) {
        return MaskedWord(word, request.andMask, request.orMask);
    };
    const Register* reg = map_.FindCovering(RegisterKind::Holding, request.address);
    if (reg == nullptr) {
        std::vector<const Register*> rows;
        for (const Register* row : map_.BitsAt(RegisterKind::Holding, request.address)) {
            if (row->Readable() && row->Writable()) {
                rows.push_back(row);
            }
        }
        if (rows.empty()) {
            return kIllegalDataAddress;
        }
        // Each row's bit follows from its own alone, so each is changed
        // under the lock by itself.
        return ExceptionOf([&] {
            for (const Register* row : rows) {
                writes_.Change(*row, [&](RawValues& values) {
                    const auto bit =
                        static_cast<std::uint16_t>(values.front().Number() != 0 ? 1u : 0u);
                    const unsigned shifted = masked(static_cast<std::uint16_t>(bit << row->bit));
                    values = {static_cast<double>((shifted >> row->bit) & 1u)};
                });
            }
        });
    }
    if (!reg->Readable() || !reg->Writable()) {
        return kIllegalDataAddress;
    }
    // A word the register cannot keep (a BOOL past 1) changes nothing, as a
    // write of that word would. A register of more words changes in the one
    // word masked: a bit of a 32-bit alarm word, say.
    const auto at = static_cast<std::size_t>(request.address - reg->address);
    int refused = kNoException;
    const int exception = ExceptionOf([&] {
        writes_.Change(*reg, [&](RawValues& values) {
            auto words = ToWords(*reg, values);
            words.at(at) = masked(words.at(at));
            RawValues changed = FromWords(*reg, words.data());
            refused = Kept(*reg, changed);
            if (refused == kNoException) {
                values = std::move(changed);
            }
        });
    });
    return exception != kNoException ? exception : refused;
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
