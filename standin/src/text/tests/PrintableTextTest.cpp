// Untrusted text in messages: one line, nothing a terminal would act on,
// everything else as written.
#include "text/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvane_sim::Printable;
using namespace std::string_literals;

struct PrintableCase {
    std::string text;
    std::string shown;
};

TEST(PrintableText, EscapesOnlyWhatATerminalWouldActOnOrHide)
{
    const PrintableCase cases[] = {
        {"tank.csv", "tank.csv"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"\0\x01\x1b[2J\x7f"s, "\\x00\\x01\\x1b[2J\\x7f"},
        {"C:\\maps\\tank.csv", "C:\\maps\\tank.csv"},
        // UTF-8 is kept, whatever the script.
        {"\xc2\xb0"
         "C \xe6\xb8\xa9 \xf0\x9f\x8c\xa1",
         "\xc2\xb0"
         "C \xe6\xb8\xa9 \xf0\x9f\x8c\xa1"},
        // C1 controls, invisible and direction-changing characters.
        {"\xc2\x85\xc2\x9b", "\\u0085\\u009b"},
        {"a\xe2\x80\x8b"
         "b\xe2\x80\xae"
         "c\xe2\x81\xa6"
         "d\xef\xbb\xbf",
         "a\\u200bb\\u202ec\\u2066d\\ufeff"},
        {"\xe2\x80\xa8", "\\u2028"},
        // Bytes that are not UTF-8: a stray continuation, a truncated or
        // overlong sequence, a surrogate, beyond U+10FFFF.
        {"\x80", "\\x80"},
        {"\xe6\xb8", "\\xe6\\xb8"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(Printable(c.text), c.shown);
    }
}

}  // namespace
