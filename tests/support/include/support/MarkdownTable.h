// Tables of a Markdown document (a README), for tests that hold a document to
// what the code does.
#pragma once

#include <string>
#include <vector>

namespace support {

using TableRow = std::vector<std::string>;

// The rows of every table in `file` whose header row has exactly these
// cells, in the order they stand; each cell trimmed of the spaces around it.
// Throws when the file cannot be read.
std::vector<TableRow> MarkdownTableRows(const std::string& file, const TableRow& header);

// A cell's text without the backquotes around it: `CVM_NOERROR` -> CVM_NOERROR.
std::string Unquoted(const std::string& cell);

}  // namespace support
