#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// Why a text is no CSV: the line of the record at fault.
struct CsvFault {
    int line;
    std::string why;
};

// The records of a CSV text as spreadsheets write them (RFC 4180), one
// after the other: cells split at commas; a cell in double quotes taken
// whole, commas, line ends and doubled quotes (one quote each) in it
// included. Blanks around a plain cell and before a quoted one are dropped,
// and so is the '\r' of "\r\n". Lines that are blank or start with '#' hold
// no record. Cells view the text, where a quoted cell's doubled quotes are
// made one in place (it is never longer than what it was written as).
class CsvReader {
public:
    explicit CsvReader(std::string& text) : text_(text) {}

    // The next record's cells, and the line it starts on (from 1); false at
    // the end of the text, or at a fault, which Fault() then gives.
    bool Next(std::vector<std::string_view>& cells, int& line);
    const std::optional<CsvFault>& Fault() const { return fault_; }

private:
    bool AtEnd() const { return at_ == text_.size(); }
    bool AtRecord();
    bool ReadPlain(std::string_view& cell);
    bool ReadQuoted(std::string_view& cell);

    std::string& text_;
    std::size_t at_ = 0;
    int line_ = 1;
    std::string why_;
    std::optional<CsvFault> fault_;
};

}  // namespace corvane_sim
