// A name shown by its bytes: every byte outside printable ASCII as \xNN and a backslash doubled,
// so that no two names sent look alike on the page, and the result escaped for HTML.
#include <gtest/gtest.h>

#include <string>

#include "WebEscape.h"

TEST(WebEscape, BytesAreShownSoThatNoTwoNamesLookAlike)
{
    const struct {
        std::string bytes;
        const char* shown;
    } cases[] = {
        {"plain name.str", "plain name.str"},
        {"a\x7f" "b", "a\\x7Fb"},
        {"a\\x7Fb", "a\\\\x7Fb"},
        {std::string("\0\x01\x1f\r\n\t", 6), "\\x00\\x01\\x1F\\x0D\\x0A\\x09"},
        {"\xc3\xa9\xff", "\\xC3\\xA9\\xFF"},
        {"_ ~", "_ ~"},
        {"<a href=\"x\">'&", "&lt;a href=&quot;x&quot;&gt;&#39;&amp;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html_escape_bytes(c.bytes), c.shown) << c.shown;
}
