// Standard output of one run: the first failed write remembered, and the
// final flush that tells whether everything reached its reader.
#pragma once

#include <ostream>
#include <streambuf>

// Stands in front of a stream's buffer for one run and keeps the reason of
// the first failed write: stdio drops the unwritten data, so a flush at the
// end no longer fails the same way, and errno is soon overwritten.
class WatchedOutput : public std::streambuf {
public:
    explicit WatchedOutput(std::ostream& stream);
    ~WatchedOutput() override;
    WatchedOutput(const WatchedOutput&) = delete;
    WatchedOutput& operator=(const WatchedOutput&) = delete;

    int FirstError() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void Note();

    std::ostream& stream_;
    std::streambuf* target_;
    int error_ = 0;
};

// Flushes standard output, C++ and C alike. A value that never reached its
// reader is a failed run, so a failed write is reported in one line; returns
// whether everything was written.
bool OutputWritten(const WatchedOutput& watched);
