// Shared by the helper routine tests: what a death test's child needs so that
// the parent can see the whole printout of a process that ends.
#pragma once

#include "fake/FakeCorvaneM.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace helpers_testing {

// Call first inside an EXPECT_EXIT statement. Standard output goes to standard
// error, where the death test looks; standard input holds `input` and then
// ends; the fake prints each call in order with the rest; an alarm turns a
// hang into a failure.
inline void PrepareChild(const char* input)
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::FILE* in = std::tmpfile();
    if (in == nullptr) {
        std::_Exit(120);
    }
    std::fwrite(input, 1, std::strlen(input), in);
    std::rewind(in);
    dup2(fileno(in), STDIN_FILENO);
    std::clearerr(stdin);
    fake::State().printCalls = true;
    alarm(10);
}

// Matches a death test child's whole printout exactly (a plain string would be a regex).
inline testing::Matcher<const std::string&> Printed(const std::string& text)
{
    return testing::Eq(text);
}

// The lines of a check that ends the process, after the caller's report lines.
inline std::string ClosingLines()
{
    return "Closing all devices and exiting now\n"
           "Press enter to continue\n"
           "fake: CVM_CloseAll()\n";
}

}  // namespace helpers_testing
