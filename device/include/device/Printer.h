// Echoes one device library call and reports its failure in one line.
#pragma once

#include <functional>
#include <string>

class Printer {
public:
    Printer(int quiet, const char* description);
    // The call text made by `describe` when first printed: a quiet run that
    // succeeds never builds it.
    Printer(int quiet, std::function<std::string()> describe);
    virtual ~Printer() = default;

    // The call text on standard output, unless quiet.
    void PrintCall() const;
    // "error" or "warning", the call text and the code's name, on standard error.
    void PrintError(int code) const;
    // A value read from the device, on standard output even when quiet.
    void PrintValue(double value) const;

private:
    const std::string& Description() const;

    int quiet_;
    mutable std::string description_;
    mutable std::function<std::string()> describe_;  // until first called
};

// The library's name for a code followed by the code in parentheses, on standard error.
void PrintErrorText(int code);

// The library's name for a code; never longer than its buffer, even if the library errs.
std::string ErrorName(int code);
