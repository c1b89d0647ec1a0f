// Repeated attributes of a tag: handlers joined into the first, plain repeats dropped,
// everything else left byte for byte.
#include <string>

#include <gtest/gtest.h>

#include "TagAttributes.h"

namespace {

// Each row gives a label, the tags put in and the exact text expected, so any stray change outside
// a repeat fails too. In the row where the first quote holds, the first handler is in single
// quotes, so the joined result keeps those and the single quotes around x in the second become
// &#39;.
TEST(TagAttributes, RepeatsAreJoinedOrDroppedAndTheRestIsKept) {
    const struct {
        const char* what;
        const char* in;
        const char* out;
    } cases[] = {
        {"no repeats", "<b>x</b><!-- a=1 a=2 --><input a=1 b='2' c=\"3\">t < u",
         "<b>x</b><!-- a=1 a=2 --><input a=1 b='2' c=\"3\">t < u"},
        {"handlers joined in order", "<input onChange=\"a()\" x=1 onchange='b()'>",
         "<input onChange=\"a(); b()\" x=1>"},
        {"a semicolon is not doubled", "<input onclick=\"a();\" onClick=\"b();\" onCLICK=c()>",
         "<input onclick=\"a(); b(); c()\">"},
        {"the first quote holds", "<a onclick='f()' onClick=\"g('x')\">",
         "<a onclick='f(); g(&#39;x&#39;)'>"},
        {"plain repeats keep the first", "<input debugLineNum=1 a=\"x\"debugLineNum=2 b>",
         "<input debugLineNum=1 a=\"x\" b>"},
        {"space around the equals sign", "<i n= 1 N =2 m>", "<i n= 1 m>"},
        {"a closing sign inside a value", "<a title=\"x>y\" title=\"z\">q", "<a title=\"x>y\">q"},
        {"several tags", "<a x=1 x=2><b y=1><c z=1 z=2 z=3>", "<a x=1><b y=1><c z=1>"},
        {"unclosed tag", "<a x=1 x=\"2", "<a x=1"},
    };
    for (const auto& c : cases) {
        std::string html = c.in;
        // The string is edited in place, so each case works on its own copy.
        join_duplicate_attributes(html);
        EXPECT_EQ(html, c.out) << c.what;
    }
}

// The first tag fills positions 0 to 10, so 11 is the bar: its repeated x stays while the second
// tag loses its own.
TEST(TagAttributes, TextBeforeTheStartIsLeftAlone) {
    std::string html = "<a x=1 x=2>|<a x=1 x=2>";
    join_duplicate_attributes(html, 11);
    EXPECT_EQ(html, "<a x=1 x=2>|<a x=1>");
}

}  // namespace
