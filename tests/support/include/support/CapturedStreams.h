// Captures what code writes to std::cout and std::cerr: each stream alone and
// both together in the order they were written, as a terminal would show them.
#pragma once

#include <iostream>
#include <streambuf>
#include <string>

namespace support {

class CapturedStreams {
public:
    CapturedStreams()
        : outBuffer_(out_, both_),
          errBuffer_(err_, both_),
          oldOut_(std::cout.rdbuf(&outBuffer_)),
          oldErr_(std::cerr.rdbuf(&errBuffer_))
    {
    }
    ~CapturedStreams()
    {
        std::cout.rdbuf(oldOut_);
        std::cerr.rdbuf(oldErr_);
    }
    CapturedStreams(const CapturedStreams&) = delete;
    CapturedStreams& operator=(const CapturedStreams&) = delete;

    const std::string& Out() const { return out_; }
    const std::string& Err() const { return err_; }
    const std::string& Both() const { return both_; }

private:
    class TeeBuffer : public std::streambuf {
    public:
        TeeBuffer(std::string& own, std::string& both) : own_(own), both_(both) {}

    protected:
        int_type overflow(int_type ch) override
        {
            if (!traits_type::eq_int_type(ch, traits_type::eof())) {
                own_.push_back(traits_type::to_char_type(ch));
                both_.push_back(traits_type::to_char_type(ch));
            }
            return traits_type::not_eof(ch);
        }
        std::streamsize xsputn(const char* text, std::streamsize count) override
        {
            own_.append(text, static_cast<std::size_t>(count));
            both_.append(text, static_cast<std::size_t>(count));
            return count;
        }

    private:
        std::string& own_;
        std::string& both_;
    };

    std::string out_;
    std::string err_;
    std::string both_;
    TeeBuffer outBuffer_;
    TeeBuffer errBuffer_;
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
};

}  // namespace support
