#pragma once

#include "registers/DataType.h"
#include "registers/RegisterMap.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane_sim {

// One register of a map file, checked: its name is one the tools can pass,
// its range and default fit its type, and it overlaps no other row.
struct MapFileRow {
    std::string name;
    int address = 0;
    DataType type = DataType::UInt16;
    Access access = Access::Read;
    double min = 0;
    double max = 0;
    double defaultValue = 0;
    std::string unit;  // for the reader of the file; the tools show it nowhere
    int count = 1;
    WordOrder wordOrder = WordOrder::HighFirst;
    int line = 0;  // where it stands in the file, from 1
};

// Why a map was refused. Line 0 is about the file as a whole.
struct MapFileError {
    int line = 0;
    std::string reason;
};

using MapFileResult = std::variant<std::vector<MapFileRow>, MapFileError>;

// A map larger than this is refused unread: 10,000 registers take about
// half of it.
inline constexpr std::size_t kMaxMapFileBytes = 1024 * 1024;

// The text of a map file: a header naming its columns, then one register a
// line. Rows come back in file order; the first bad line stops the parse.
MapFileResult ParseRegisterMap(std::string_view text);

// Reads and parses the file at `path`: only a regular file of at most
// kMaxMapFileBytes (a FIFO or a device would block or never end).
MapFileResult LoadRegisterMapFile(const std::string& path);

// "FILE:LINE: reason", or "FILE: reason" for the file as a whole.
std::string Describe(const std::string& path, const MapFileError& error);

}  // namespace corvane_sim
