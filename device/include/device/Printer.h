// Echoes one device library call and reports its failure in one line.
#pragma once

#include <string>

class Printer {
public:
    Printer(int quiet, const char* description);
    virtual ~Printer() = default;

    // The call text on standard output, unless quiet.
    void PrintCall() const;
    // "error" or "warning", the call text and the code's name, on standard error.
    void PrintError(int code) const;
    // A value read from the device, on standard output even when quiet.
    void PrintValue(double value) const;

private:
    int quiet_;
    std::string description_;
};

// The library's name for a code followed by the code in parentheses, on standard error.
void PrintErrorText(int code);

// The library's name for a code; never longer than its buffer, even if the library errs.
std::string ErrorName(int code);
