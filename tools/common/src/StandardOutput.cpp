// The watched standard output and the final flush that reports a lost write.
#include "StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

WatchedOutput::WatchedOutput(std::ostream& stream) : stream_(stream), target_(stream.rdbuf())
{
    stream_.rdbuf(this);
}

WatchedOutput::~WatchedOutput()
{
    stream_.rdbuf(target_);
}

WatchedOutput::int_type WatchedOutput::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        return traits_type::not_eof(ch);
    }
    errno = 0;
    const int_type put = target_->sputc(traits_type::to_char_type(ch));
    if (traits_type::eq_int_type(put, traits_type::eof())) {
        Note();
    }
    return put;
}

std::streamsize WatchedOutput::xsputn(const char* text, std::streamsize count)
{
    errno = 0;
    const std::streamsize put = target_->sputn(text, count);
    if (put < count) {
        Note();
    }
    return put;
}

int WatchedOutput::sync()
{
    errno = 0;
    const int synced = target_->pubsync();
    if (synced != 0) {
        Note();
    }
    return synced;
}

void WatchedOutput::Note()
{
    if (error_ == 0) {
        error_ = errno != 0 ? errno : EIO;
    }
}

bool OutputWritten(const WatchedOutput& watched)
{
    std::cout.flush();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    if (std::cout.good() && flushed && std::ferror(stdout) == 0) {
        return true;
    }
    const int reason = watched.FirstError() != 0 ? watched.FirstError() : flushError;
    std::cerr << "error: cannot write to standard output";
    if (reason != 0) {
        std::cerr << ": " << std::strerror(reason);
    }
    std::cerr << std::endl;
    return false;
}
