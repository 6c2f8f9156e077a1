/*
 * Collects the body rows of each table in a Markdown file whose header cells equal the given ones.
 * Lines pass through a two-state scan: a matching header opens a table, and the first line without
 * a leading bar closes it.
 */
#include "support/MarkdownTable.h"

#include <fstream>
#include <stdexcept>

namespace support {

namespace {

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

bool IsTableLine(const std::string& line)
{
    return !line.empty() && line.front() == '|';
}

// "| a | b |" -> {"a", "b"}.
TableRow Cells(const std::string& line)
{
    TableRow cells;
    // Skips the leading bar. Text after the last bar is dropped, so a row without a closing bar
    // loses its final cell.
    std::size_t start = 1;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
        cells.push_back(Trimmed(line.substr(start, bar - start)));
    }
    return cells;
}

}  // namespace

std::vector<TableRow> MarkdownTableRows(const std::string& file, const TableRow& header)
{
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("cannot read " + file);
    }
    std::vector<TableRow> rows;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (!IsTableLine(line)) {
            inTable = false;
        } else if (!inTable && Cells(line) == header) {
            // Rows of a second table with the same header are added to the same result.
            inTable = true;
            std::getline(in, line);  // the |---| line under the header
        } else if (inTable) {
            rows.push_back(Cells(line));
        }
    }
    return rows;
}

std::string Unquoted(const std::string& cell)
{
    // The size check keeps a lone backtick from counting as both quotes.
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') {
        return cell.substr(1, cell.size() - 2);
    }
    return cell;
}

}  // namespace support
