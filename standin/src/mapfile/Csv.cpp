#include "mapfile/Csv.h"

#include <algorithm>

namespace corvane_sim {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

bool CsvReader::Next(std::vector<std::string_view>& cells, int& line)
{
    cells.clear();
    if (fault_ || !AtRecord()) {
        return false;
    }
    line = line_;
    for (;;) {
        while (!AtEnd() && IsBlank(text_[at_])) {
            ++at_;
        }
        std::string_view cell;
        const bool read = !AtEnd() && text_[at_] == '"' ? ReadQuoted(cell) : ReadPlain(cell);
        if (!read) {
            fault_ = CsvFault{line, why_};
            return false;
        }
        cells.push_back(cell);
        if (AtEnd()) {
            return true;
        }
        if (text_[at_++] == '\n') {
            ++line_;
            return true;
        }
    }
}

// Past blank lines and comments to the start of a record; false at the end.
bool CsvReader::AtRecord()
{
    for (;;) {
        std::size_t p = at_;
        while (p < text_.size() && IsBlank(text_[p])) {
            ++p;
        }
        if (p == text_.size()) {
            at_ = p;
            return false;
        }
        if (text_[p] == '#') {
            p = std::min(text_.find('\n', p), text_.size());
        } else if (text_[p] == '\r' && p + 1 < text_.size() && text_[p + 1] == '\n') {
            ++p;
        } else if (text_[p] != '\n') {
            return true;
        }
        at_ = p;
        if (!AtEnd()) {
            ++at_;
            ++line_;
        }
    }
}

// Up to the next comma or line end.
bool CsvReader::ReadPlain(std::string_view& cell)
{
    const char* const first = text_.data() + at_;
    const char* const end = text_.data() + text_.size();
    const char* p = first;
    while (p != end && *p != ',' && *p != '\n' && *p != '"') {
        ++p;
    }
    at_ = static_cast<std::size_t>(p - text_.data());
    if (p != end && *p == '"') {
        why_ = "a '\"' inside a cell that is not quoted";
        return false;
    }
    cell = std::string_view(first, static_cast<std::size_t>(p - first));
    if ((p == end || *p == '\n') && !cell.empty() && cell.back() == '\r') {
        cell.remove_suffix(1);
    }
    while (!cell.empty() && IsBlank(cell.back())) {
        cell.remove_suffix(1);
    }
    return true;
}

// From its opening quote to its closing one, then to the comma or line
// end. Its text is moved down over each doubled quote's first.
bool CsvReader::ReadQuoted(std::string_view& cell)
{
    char* const first = text_.data() + at_ + 1;
    const char* const end = text_.data() + text_.size();
    const char* p = first;
    char* out = first;
    for (;;) {
        if (p == end) {
            why_ = "a quoted cell is not closed";
            return false;
        }
        const char c = *p++;
        if (c == '"') {
            if (p == end || *p != '"') {
                break;
            }
            ++p;
        } else if (c == '\n') {
            ++line_;
        }
        *out++ = c;
    }
    cell = std::string_view(first, static_cast<std::size_t>(out - first));
    while (p != end && IsBlank(*p)) {
        ++p;
    }
    if (p != end && *p == '\r' && (p + 1 == end || p[1] == '\n')) {
        ++p;
    }
    at_ = static_cast<std::size_t>(p - text_.data());
    if (p != end && *p != ',' && *p != '\n') {
        why_ = "text after the closing quote of a cell";
        return false;
    }
    return true;
}

}  // namespace corvane_sim
