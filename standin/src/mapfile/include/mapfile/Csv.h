#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_sim {

// The records of a CSV text as spreadsheets write them (RFC 4180): cells
// split at commas; a cell in double quotes taken whole, commas, line ends
// and doubled quotes (one quote each) in it included. Blanks around a
// plain cell and before a quoted one are dropped, and so is the '\r' of
// "\r\n". Lines that are blank or start with '#' hold no record.
struct CsvRecord {
    int line;  // where the record starts, from 1
    std::vector<std::string> cells;
};

// Why a text is no CSV: the line of the record at fault.
struct CsvFault {
    int line;
    std::string why;
};

// The records up to the first fault, if any, and the fault.
struct CsvText {
    std::vector<CsvRecord> records;
    std::optional<CsvFault> fault;
};
CsvText ReadCsv(std::string_view text);

}  // namespace corvane_sim
