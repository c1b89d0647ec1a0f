// Entity escaping of outside text where it enters the checker's HTML report.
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

} // namespace
