// Text as CSV and JSON carry it, for corvane-map's outputs.
#pragma once

#include <string>
#include <string_view>

namespace corvane_sim {

// Quoted, its quotes doubled, when it holds a comma, a quote or a line end.
std::string CsvCell(std::string_view text);
// A JSON string of the text, its control characters escaped.
std::string JsonString(std::string_view text);
// The shortest text that reads back as the same number.
std::string ShortestText(double value);
std::string ShortestText(float value);

}  // namespace corvane_sim
