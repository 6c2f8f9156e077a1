#include "mapfile/Csv.h"

#include <algorithm>

namespace corvane_sim {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    CsvText Read()
    {
        CsvText text;
        while (AtRecord()) {
            CsvRecord record{line_, {}};
            for (;;) {
                while (!AtEnd() && IsBlank(text_[at_])) {
                    ++at_;
                }
                std::string cell;
                const bool read =
                    !AtEnd() && text_[at_] == '"' ? ReadQuoted(cell) : ReadPlain(cell);
                if (!read) {
                    text.fault = CsvFault{record.line, why_};
                    return text;
                }
                record.cells.push_back(std::move(cell));
                if (AtEnd()) {
                    break;
                }
                if (text_[at_++] == '\n') {
                    ++line_;
                    break;
                }
            }
            text.records.push_back(std::move(record));
        }
        return text;
    }

private:
    bool AtEnd() const { return at_ == text_.size(); }

    // Past blank lines and comments to the start of a record; false at the end.
    bool AtRecord()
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
    bool ReadPlain(std::string& cell)
    {
        const std::size_t first = at_;
        while (!AtEnd() && text_[at_] != ',' && text_[at_] != '\n') {
            if (text_[at_] == '"') {
                why_ = "a '\"' inside a cell that is not quoted";
                return false;
            }
            ++at_;
        }
        std::string_view text = text_.substr(first, at_ - first);
        if ((AtEnd() || text_[at_] == '\n') && !text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        while (!text.empty() && IsBlank(text.back())) {
            text.remove_suffix(1);
        }
        cell.assign(text);
        return true;
    }

    // From its opening quote to its closing one, then to the comma or line end.
    bool ReadQuoted(std::string& cell)
    {
        ++at_;
        for (;;) {
            if (AtEnd()) {
                why_ = "a quoted cell is not closed";
                return false;
            }
            const char c = text_[at_++];
            if (c == '"') {
                if (AtEnd() || text_[at_] != '"') {
                    break;
                }
                ++at_;
            } else if (c == '\n') {
                ++line_;
            }
            cell += c;
        }
        while (!AtEnd() && IsBlank(text_[at_])) {
            ++at_;
        }
        if (!AtEnd() && text_[at_] == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] == '\n')) {
            ++at_;
        }
        if (!AtEnd() && text_[at_] != ',' && text_[at_] != '\n') {
            why_ = "text after the closing quote of a cell";
            return false;
        }
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    std::string why_;
};

}  // namespace

CsvText ReadCsv(std::string_view text)
{
    return CsvReader(text).Read();
}

}  // namespace corvane_sim
