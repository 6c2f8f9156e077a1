// libFuzzer harness: the register map parser over any text. Besides crashes
// and sanitizer reports, a map it accepts must hold what the library relies
// on: names the tools can pass, ranges that hold their default, kinds and
// types that go together, and no two registers of a kind sharing a word (or
// a bit of one).
#include "mapfile/RegisterMapFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

void CheckAccepted(const MapFile& map)
{
    Require(!map.registers.empty() && map.lines.size() == map.registers.size());
    std::set<std::string_view> names;
    // Per kind: the words of whole registers, and the bits of bit rows.
    std::set<std::pair<int, int>> words;
    std::set<std::tuple<int, int, int>> bits;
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
        const int kind = static_cast<int>(row.kind);
        if (row.IsBit()) {
            Require(row.bit >= 0 && row.bit <= 15 && !IsBitKind(row.kind));
            Require(bits.insert({kind, row.address, row.bit}).second);
            Require(words.count({kind, row.address}) == 0);
            continue;
        }
        const int span = IsBitKind(row.kind) ? 1 : (row.count * ValueBytes(row.type) + 1) / 2;
        Require(row.address >= 0 && row.address + span - 1 <= 65535);
        for (int w = row.address; w < row.address + span; ++w) {
            Require(words.insert({kind, w}).second);
            Require(bits.lower_bound({kind, w, 0}) == bits.upper_bound({kind, w, 15}));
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
