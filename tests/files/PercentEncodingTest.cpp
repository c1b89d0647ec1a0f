// The one percent-encoding of a value placed in a link, which the shift checker's report and
// the site's pages share: unreserved bytes stay, every other byte (markup, quotes, blanks,
// slashes, "%" itself, a NUL, bytes past 7-bit ASCII) becomes "%" and two upper-case digits.
#include "PercentEncoding.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncoding, EncodesEverythingButUnreservedBytes) {
    const std::pair<std::string, const char*> cases[] = {
        {"ATP", "ATP"},
        {"A-1_b.c~", "A-1_b.c~"},
        {"a'><script>", "a%27%3E%3Cscript%3E"},
        {"x y/z", "x%20y%2Fz"},
        {"50%&a=b+c", "50%25%26a%3Db%2Bc"},
        {std::string("\xff\x01\0", 3), "%FF%01%00"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(percent_encode(in), out) << in;
}

} // namespace
