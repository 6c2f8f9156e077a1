#pragma once

#include "registers/MapCheck.h"
#include "registers/Register.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane_sim {

// The registers of a map file, passed by the map check (MapChecker): names
// the tools can pass, ranges and defaults their types hold, no two sharing a
// word. They come in file order, lines[i] the line registers[i] stands on
// (from 1); their names and scale registers' names view `text`, the file's
// cells.
struct MapFile {
    std::shared_ptr<const void> text;
    std::vector<Register> registers;
    std::vector<int> lines;
};

// Why a map was refused. Line 0 is about the file as a whole.
using MapFileError = MapProblem;

using MapFileResult = std::variant<MapFile, MapFileError>;

// A map larger than this is refused unread: the shipped maps take a few
// kilobytes, and 10,000 registers about half of it.
inline constexpr std::size_t kMaxMapFileBytes = 1024 * 1024;

// The text of a map file: a header naming its columns, then one register a
// line. Rows come back in file order; the first bad line stops the parse.
MapFileResult ParseRegisterMap(std::string text);

// Reads and parses the file at `path`, whole: only a regular file of at
// most kMaxMapFileBytes (a FIFO or a device would block or never end).
MapFileResult LoadRegisterMapFile(const std::string& path);

// Every problem of the map file at `path`, each with its line, for a check
// of the whole file: a bad row is left out and the rows after it are read
// (only what the rows before it show is checked against it), a problem of
// the file or its header is the only one. Empty for a map the library takes.
std::vector<MapFileError> CheckRegisterMapFile(const std::string& path);

// "FILE:LINE: reason", or "FILE: reason" for the file as a whole.
std::string Describe(const std::string& path, const MapFileError& error);

}  // namespace corvane_sim
