// CSV records as spreadsheets save them: where cells end, what quotes keep,
// which lines hold no record, and the line each record and fault is on.
#include "mapfile/Csv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace corvane_sim;

struct CsvCase {
    const char* label;
    std::string text;
    // Each record as its line, then its cells.
    std::vector<std::vector<std::string>> records;
    std::string fault;  // "LINE: why", or empty
};

std::ostream& operator<<(std::ostream& os, const CsvCase& c)
{
    return os << c.label;
}

class CsvRecords : public testing::TestWithParam<CsvCase> {};

TEST_P(CsvRecords, AreTheCellsAndLinesAsWritten)
{
    const CsvCase& c = GetParam();
    std::string text = c.text;
    CsvReader records(text);
    std::vector<std::vector<std::string>> got;
    std::vector<std::string_view> cells;
    int line = 0;
    while (records.Next(cells, line)) {
        std::vector<std::string> record{std::to_string(line)};
        for (const auto cell : cells) {
            record.emplace_back(cell);
        }
        got.push_back(record);
    }
    EXPECT_EQ(got, c.records);
    const auto& fault = records.Fault();
    EXPECT_EQ(fault ? std::to_string(fault->line) + ": " + fault->why : "", c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CsvRecords,
    testing::Values(
        CsvCase{"plain", "a,b,c\n1,2,3\n", {{"1", "a", "b", "c"}, {"2", "1", "2", "3"}}, ""},
        CsvCase{"no last line end", "a,b", {{"1", "a", "b"}}, ""},
        CsvCase{"empty cells", ",,\n", {{"1", "", "", ""}}, ""},
        CsvCase{"blanks around cells", " a ,\tb\t, c\n", {{"1", "a", "b", "c"}}, ""},
        CsvCase{"windows line ends", "a,b\r\nc,d\r\n", {{"1", "a", "b"}, {"2", "c", "d"}}, ""},
        CsvCase{"a lone return is text", "a\r,b\n", {{"1", "a\r", "b"}}, ""},
        CsvCase{"blank lines and comments",
                "# head\n\n   \n  # indented\r\n\r\na\n#tail",
                {{"6", "a"}},
                ""},
        CsvCase{"quoted commas and quotes",
                "\"a,b\",\"say \"\"hi\"\"\",\"\"\n",
                {{"1", "a,b", "say \"hi\"", ""}},
                ""},
        CsvCase{"quoted line ends count lines",
                "\"one\ntwo\",x\r\nnext\n",
                {{"1", "one\ntwo", "x"}, {"3", "next"}},
                ""},
        CsvCase{"blanks around a quoted cell", " \"a\" ,b\n", {{"1", "a", "b"}}, ""},
        CsvCase{"quoted cell then windows line end", "\"a\"\r\nb\n", {{"1", "a"}, {"2", "b"}}, ""},
        CsvCase{
            "a nul is text", std::string("a\0b,c\n", 6), {{"1", std::string("a\0b", 3), "c"}}, ""},
        CsvCase{"quote inside a plain cell",
                "a,b\nc,d\"e\nf\n",
                {{"1", "a", "b"}},
                "2: a '\"' inside a cell that is not quoted"},
        CsvCase{"quoted cell not closed",
                "a\n\"b,c\nd\n",
                {{"1", "a"}},
                "2: a quoted cell is not closed"},
        CsvCase{"text after the closing quote",
                "\"a\"b,c\n",
                {},
                "1: text after the closing quote of a cell"}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.label)) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

}  // namespace
