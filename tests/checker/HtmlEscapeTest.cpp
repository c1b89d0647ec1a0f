// Entity escaping of outside text and percent encoding of names placed in links.
#include "HtmlEscape.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlEscape, EscapesMarkupCharactersOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"ALA", "ALA"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a & b \"c\"", "a &amp; b &quot;c&quot;"},
        {"H5''", "H5&#39;&#39;"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(checker::html_escape(in), out) << in;
}

TEST(HtmlEscape, PercentEncodesEverythingButUnreservedBytes) {
    const std::pair<std::string, const char*> cases[] = {
        {"ATP", "ATP"},           {"a'><script>", "a%27%3E%3Cscript%3E"}, {"x y/z", "x%20y%2Fz"},
        {"A-1_b.c~", "A-1_b.c~"}, {std::string("\xff\x01", 2), "%FF%01"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(checker::percent_encode(in), out) << in;
}

} // namespace
