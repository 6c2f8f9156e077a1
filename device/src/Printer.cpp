#include "device/Printer.h"

#include "device/Codes.h"

#include <CorvaneM.h>

#include <iostream>

Printer::Printer(int quiet, const char* description)
    : quiet_(quiet), description_(description != nullptr ? description : "")
{
}

void Printer::PrintCall() const
{
    if (quiet_ == 0) {
        std::cout << description_ << std::endl;
    }
}

void Printer::PrintError(int code) const
{
    std::cerr << (IsWarningCode(code) ? "warning" : "error") << " - " << description_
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
