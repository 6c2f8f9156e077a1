// libFuzzer harness: the register map parser over any text. Besides crashes
// and sanitizer reports, a map it accepts must hold what the library relies
// on: names the tools can pass, ranges that hold their default, kinds and
// types that go together, and no two registers of a kind sharing a word (or
// a bit of one) but a row viewing the register an earlier row described.
#include "mapfile/RegisterMapFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace corvane_sim;

void Require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

bool HoldsBits(const Register& reg)
{
    const bool integer = reg.type == DataType::UInt16 || reg.type == DataType::Int16 ||
                         reg.type == DataType::UInt32 || reg.type == DataType::Int32;
    return integer && reg.count == 1 && !reg.IsBit() && !IsBitKind(reg.kind);
}

void CheckAccepted(const MapFile& map)
{
    Require(!map.registers.empty() && map.lines.size() == map.registers.size());
    std::set<std::string_view> names;
    // By table (a kind, or a SunSpec model's instance): the register that
    // first took each word, and the bits of bit rows.
    using Word = std::tuple<int, int, int, int>;
    std::map<Word, std::size_t> owners;
    std::set<std::tuple<int, int, int, int, int>> bits;
    for (std::size_t i = 0; i < map.registers.size(); ++i) {
        const Register& row = map.registers[i];
        Require(!row.name.empty() && row.name.front() != '-');
        Require(row.name.find_first_of(" \t,\"") == std::string_view::npos);
        Require(names.insert(row.name).second);
        Require(row.min <= row.defaultValue && row.defaultValue <= row.max);
        Require(row.count >= 1 && (row.count == 1 || row.type == DataType::Byte));
        Require(!IsReadOnlyKind(row.kind) || row.access == Access::Read);
        Require((row.type == DataType::Bool) == (IsBitKind(row.kind) || row.IsBit()));
        Require(row.scale != 0 && std::isfinite(row.scale) && std::isfinite(row.offset));
        Require(!row.InSunSpecModel() || (row.kind == RegisterKind::Holding && row.address >= 2));
        const int kind = static_cast<int>(row.kind);
        const auto word = [&](int address) {
            return Word{kind, row.sunspecModel, row.sunspecInstance, address};
        };
        const auto owner = owners.find(word(row.address));
        // A row may view only the register an earlier row put at its address.
        const Register* viewed = owner != owners.end() ? &map.registers[owner->second] : nullptr;
        if (row.IsBit()) {
            Require(row.bit >= 0 && row.bit <= 31 && !IsBitKind(row.kind));
            Require(bits.insert({kind, row.sunspecModel, row.sunspecInstance, row.address, row.bit})
                        .second);
            if (viewed != nullptr) {
                Require(viewed->address == row.address && HoldsBits(*viewed));
                Require(row.bit <= 15 || viewed->Words() == 2);
            } else {
                Require(row.bit <= 15);
            }
            continue;
        }
        const int span = IsBitKind(row.kind) ? 1 : (row.count * ValueBytes(row.type) + 1) / 2;
        Require(row.address >= 0 && row.address + span - 1 <= 65535);
        if (viewed != nullptr) {
            Require(viewed->address == row.address && viewed->type == row.type &&
                    viewed->count == row.count && viewed->byteOrder == row.byteOrder);
            continue;
        }
        for (int w = row.address; w < row.address + span; ++w) {
            Require(owners.emplace(word(w), i).second);
            const auto first =
                bits.lower_bound({kind, row.sunspecModel, row.sunspecInstance, w, 0});
            const auto last =
                bits.upper_bound({kind, row.sunspecModel, row.sunspecInstance, w, 31});
            Require(first == last);
        }
        Require(map.lines[i] > 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = ParseRegisterMap(std::string(text));
    if (const auto* map = std::get_if<MapFile>(&result)) {
        CheckAccepted(*map);
    } else {
        const auto& error = std::get<MapFileError>(result);
        Require(!error.reason.empty() && error.line >= 0);
    }
    return 0;
}
