// The option library's error messages, safe for arguments that hold its
// placeholders.
#pragma once

#include <boost/program_options/errors.hpp>

#include <string>

// Boost's error_with_option_name::what() fills its message template by
// replacing each placeholder ("%canonical_option%", "%value%", ...) until none
// is left, text just taken from an argument included. An argument holding the
// placeholder being replaced makes it loop forever ("--%canonical_option%",
// "%value%" as VALUE); one holding a placeholder replaced later comes out
// changed ("--%prefix%" as "----"). Checked against Boost 1.74.0 (Debian 12);
// the tests in OptionErrorTextTest.cpp fail once the installed Boost no longer
// does this, or words its messages differently from the copy here.

// The message of `error` in Boost's words, each placeholder of its template
// replaced once: text that came from an argument is never scanned again.
std::string OptionErrorText(const boost::program_options::error_with_option_name& error);

// The message the programs print for `error`: Boost's own what() when no
// argument holds a '%', since only such an argument can upset it, else
// OptionErrorText.
std::string OptionErrorMessage(const boost::program_options::error_with_option_name& error,
                               int argc, const char* const argv[]);
