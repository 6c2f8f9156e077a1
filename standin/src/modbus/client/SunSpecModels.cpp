#include "modbus/SunSpecModels.h"

#include "numbers/Numbers.h"
#include "platform/OpenFolder.h"
#include "status/Status.h"
#include "text/Checksum.h"

#include <array>
#include <string_view>

namespace corvane_sim {

namespace {

constexpr int kAddresses = 65536;

// A read the device answers with an exception: nothing of ours is there.
bool Refused(Status rc)
{
    return rc >= Status::ModbusIllegalFunction && rc <= Status::ModbusDeviceFailure;
}

Status ReadTwo(ModbusTransport& transport, int address, std::array<std::uint16_t, 2>& words,
               int timeoutMs)
{
    return transport.ReadHoldingRegisters(address, 2, words.data(), timeoutMs);
}

void Check(Status rc)
{
    if (rc != Status::Ok) {
        throw Failure(rc);
    }
}

constexpr std::string_view kMagic = "corvane-sunspec-chain 1\n";
constexpr std::string_view kChecksum = "checksum ";
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::string Body(const std::string& key, const SunSpecChain& chain)
{
    std::string text(kMagic);
    text += "device " + key + "\n";
    text += "base " + std::to_string(chain.base) + "\n";
    for (const SunSpecModel& m : chain.models) {
        text += "model " + std::to_string(m.id) + " " + std::to_string(m.address) + " " +
                std::to_string(m.length) + "\n";
    }
    return text;
}

// The next space-separated word of `line` as a whole number.
std::optional<int> NextNumber(std::string_view& line)
{
    const auto space = line.find(' ');
    const auto word = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return ParseWholeIn<int>(word, 0, kAddresses);
}

std::optional<SunSpecChain> ParseChain(std::string_view text, const std::string& key)
{
    const auto lastLine = text.rfind(kChecksum);
    if (lastLine == std::string_view::npos || text.empty() || text.back() != '\n') {
        return std::nullopt;
    }
    const std::string_view body = text.substr(0, lastLine);
    std::string sum(kChecksum);
    AppendHex16(sum, Fnv1a64(body));
    if (text.substr(lastLine) != sum + "\n") {
        return std::nullopt;
    }
    const std::string head = std::string(kMagic) + "device " + key + "\n";
    if (body.substr(0, head.size()) != head) {
        return std::nullopt;  // another device's, or another format
    }
    SunSpecChain chain;
    bool based = false;
    for (std::string_view rest = body.substr(head.size()); !rest.empty();) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = rest.substr(end + 1);
        if (line.substr(0, 5) == "base ") {
            line.remove_prefix(5);
            const auto base = NextNumber(line);
            if (!base || based) {
                return std::nullopt;
            }
            chain.base = *base;
            based = true;
        } else if (line.substr(0, 6) == "model ") {
            line.remove_prefix(6);
            const auto id = NextNumber(line);
            const auto address = NextNumber(line);
            const auto length = NextNumber(line);
            if (!id || !address || !length || !based) {
                return std::nullopt;
            }
            chain.models.push_back({*id, *address, *length});
        } else {
            return std::nullopt;
        }
    }
    if (!based) {
        return std::nullopt;
    }
    return chain;
}

}  // namespace

SunSpecChain WalkSunSpecChain(ModbusTransport& transport, int timeoutMs)
{
    std::array<std::uint16_t, 2> words{};
    for (const int base : kSunSpecBases) {
        const Status rc = ReadTwo(transport, base, words, timeoutMs);
        if (Refused(rc)) {
            continue;
        }
        Check(rc);
        if (words[0] != kSunSpecMarker[0] || words[1] != kSunSpecMarker[1]) {
            continue;
        }
        SunSpecChain chain;
        chain.base = base;
        for (int at = base + 2; at + 2 <= kAddresses;) {
            const Status header = ReadTwo(transport, at, words, timeoutMs);
            if (Refused(header)) {
                break;  // a device that leaves out the end marker
            }
            Check(header);
            if (words[0] == kSunSpecEnd || at + 2 + words[1] > kAddresses) {
                break;
            }
            chain.models.push_back({words[0], at, words[1]});
            at += 2 + words[1];
        }
        return chain;
    }
    throw Failure(Status::NotSunSpec);
}

SunSpecChainFile::SunSpecChainFile(std::filesystem::path folder, std::string key)
    : folder_(std::move(folder)), key_(std::move(key))
{
    std::string name = "sunspec-";
    AppendHex16(name, Fnv1a64(key_));
    fileName_ = name + ".chain";
}

std::optional<SunSpecChain> SunSpecChainFile::Load() const
{
    const OpenFolder folder(folder_, false);
    if (folder.GetStatus() != OpenFolder::Status::Ok) {
        return std::nullopt;
    }
    const FileRead read = folder.Read(fileName_, kMaxFileBytes);
    if (read.status != FileRead::Status::Ok) {
        return std::nullopt;
    }
    return ParseChain(read.content, key_);
}

void SunSpecChainFile::Save(const SunSpecChain& chain) const
{
    const OpenFolder folder(folder_, true);
    if (folder.GetStatus() != OpenFolder::Status::Ok) {
        return;
    }
    std::string text = Body(key_, chain);
    const std::uint64_t sum = Fnv1a64(text);
    text += kChecksum;
    AppendHex16(text, sum);
    text += '\n';
    folder.Replace(fileName_, text);  // a hint: not kept is no failure
}

SunSpecModels::SunSpecModels(std::optional<SunSpecChainFile> file) : file_(std::move(file)) {}

void SunSpecModels::Walk(ModbusTransport& transport, int timeoutMs)
{
    chain_.reset();
    confirmed_.clear();
    chain_ = WalkSunSpecChain(transport, timeoutMs);
    walked_ = true;
    for (const SunSpecModel& m : chain_->models) {
        confirmed_.insert(m.address);
    }
    if (file_) {
        file_->Save(*chain_);
    }
}

const SunSpecModel* SunSpecModels::Find(int id, int instance) const
{
    int seen = 0;
    for (const SunSpecModel& m : chain_->models) {
        if (m.id == id && ++seen == instance) {
            return &m;
        }
    }
    return nullptr;
}

SunSpecModels::Place SunSpecModels::Locate(const Register& row, ModbusTransport& transport,
                                           int timeoutMs)
{
    if (!chain_ && file_ && !fileRead_) {
        fileRead_ = true;  // once: after a header not as it says, the device is walked
        chain_ = file_->Load();
    }
    if (!chain_) {
        Walk(transport, timeoutMs);
    }
    const auto fits = [&](const SunSpecModel* m) {
        return m != nullptr && row.address + row.Words() <= 2 + m->length;
    };
    const SunSpecModel* model = Find(row.sunspecModel, row.sunspecInstance);
    if (!fits(model) && !walked_) {
        // The file's chain may be older than the device's.
        Walk(transport, timeoutMs);
        model = Find(row.sunspecModel, row.sunspecInstance);
    }
    if (!fits(model)) {
        throw Failure(Status::SunSpecModelMissing);
    }
    Place place;
    place.address = model->address + row.address;
    if (confirmed_.count(model->address) == 0) {
        place.header = model->address;
        place.id = static_cast<std::uint16_t>(model->id);
        place.length = static_cast<std::uint16_t>(model->length);
    }
    return place;
}

bool SunSpecModels::Confirm(const Place& place, std::uint16_t id, std::uint16_t length)
{
    if (!place.header) {
        return true;
    }
    if (id == place.id && length == place.length) {
        confirmed_.insert(*place.header);
        return true;
    }
    chain_.reset();
    confirmed_.clear();
    walked_ = false;
    return false;
}

bool SunSpecModels::InChain(int from, int to) const
{
    return chain_ && from >= chain_->base && to <= chain_->End();
}

}  // namespace corvane_sim
