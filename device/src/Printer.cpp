/*
 * Prints a call's description, value or error, with calls and values on standard output and errors
 * on standard error. Quiet mode silences PrintCall alone.
 */
#include "device/Printer.h"

#include "device/Codes.h"

#include <CorvaneM.h>

#include <iostream>

Printer::Printer(int quiet, const char* description)
    : quiet_(quiet), description_(description != nullptr ? description : "")
{
}

Printer::Printer(int quiet, std::function<std::string()> describe)
    : quiet_(quiet), describe_(std::move(describe))
{
}

const std::string& Printer::Description() const
{
    // The text is built on first use and the function then dropped, so a call echoed and later
    // reported as failed is described once. The reference returned points into this Printer.
    if (describe_) {
        description_ = describe_();
        describe_ = nullptr;
    }
    return description_;
}

void Printer::PrintCall() const
{
    if (quiet_ == 0) {
        std::cout << Description() << std::endl;
    }
}

void Printer::PrintError(int code) const
{
    std::cerr << (IsWarningCode(code) ? "warning" : "error") << " - " << Description()
              << " returned: ";
    PrintErrorText(code);
    std::cerr << std::endl;
}

void Printer::PrintValue(double value) const
{
    std::cout << value << std::endl;
}

std::string ErrorName(int code)
{
    char name[CVM_ERROR_STRING_SIZE] = {};
    CVM_ErrorToString(code, name);
    name[sizeof name - 1] = '\0';
    return name;
}

void PrintErrorText(int code)
{
    std::cerr << ErrorName(code) << " (" << code << ")";
}
