// libFuzzer harness: the register map parser over any text. Besides crashes
// and sanitizer reports, a map it accepts must hold what the library relies
// on: names the tools can pass, ranges that hold their default, and no two
// registers sharing a word.
#include "mapfile/RegisterMapFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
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

void CheckAccepted(const std::vector<MapFileRow>& rows)
{
    Require(!rows.empty());
    std::set<std::string> names;
    std::set<int> words;
    for (const auto& row : rows) {
        Require(!row.name.empty() && row.name.front() != '-');
        Require(row.name.find_first_of(" \t,\"") == std::string::npos);
        Require(names.insert(row.name).second);
        Require(row.min <= row.defaultValue && row.defaultValue <= row.max);
        Require(row.count >= 1 && (row.count == 1 || row.type == DataType::Byte));
        const int span = (row.count * ValueBytes(row.type) + 1) / 2;
        Require(row.address >= 0 && row.address + span - 1 <= 65535);
        for (int w = row.address; w < row.address + span; ++w) {
            Require(words.insert(w).second);
        }
        Require(row.line > 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = ParseRegisterMap(text);
    if (const auto* rows = std::get_if<std::vector<MapFileRow>>(&result)) {
        CheckAccepted(*rows);
    } else {
        const auto& error = std::get<MapFileError>(result);
        Require(!error.reason.empty() && error.line >= 0);
    }
    return 0;
}
