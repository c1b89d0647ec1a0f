// Tests of the string cleaning functions: each cleaner on a table of inputs
// (white space sets, parentheses, dashes, line joins, high bytes), the strip
// functions' results, and the wildcard edit distance.
#include "jeq_string_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cleaners edit a char array in place, so the input is copied into a writable buffer with its
// own terminator. The result is read back up to the first zero byte, so bytes a cleaner leaves
// behind the new end are not compared.
std::string apply(void (*clean)(char*), const std::string& input) {
    std::vector<char> buffer(input.begin(), input.end());
    buffer.push_back('\0');
    clean(buffer.data());
    return std::string(buffer.data());
}

struct CleanCase {
    // This label serves only the failure message; the function pointer below decides what runs.
    const char* function;
    void (*clean)(char*);
    std::string input;
    std::string output;
};

TEST(StringCleaners, TableOfCases) {
    const CleanCase cases[] = {
        {"clean", jeq_clean_string, "  a \t b\n", "a b"},
        {"clean", jeq_clean_string, "f( x)", "f(x)"},
        {"clean", jeq_clean_string, "(\tx", "( x"},
        {"clean", jeq_clean_string, "( \t x", "(x"}, // a run shrinks to its last blank
        {"clean", jeq_clean_string, "Thu Jan  1 00:00:00 1970\n", "Thu Jan 1 00:00:00 1970"},
        {"clean", jeq_clean_string, "a\r\v b", "a\r\v b"}, // not white space here
        {"clean", jeq_clean_string, " \t\n ", ""},
        {"clean", jeq_clean_string, "", ""},
        {"clean", jeq_clean_string, "\xff(\xff \xff)", "\xff(\xff \xff)"}, // high bytes stay
        {"dash", jeq_clean_string_dash, "a - b", "a- b"},
        {"dash", jeq_clean_string_dash, "( x *y", "(x*y"},
        {"dash", jeq_clean_string_dash, "(\nx  y\t", "(x y"},
        {"dash", jeq_clean_string_dash, " -", "-"}, // position 0 is never examined
        {"newline", jeq_delete_newline_in_string, "end\nnext", "end next"},
        {"newline", jeq_delete_newline_in_string, "end.\nnext", "end.next"},
        {"newline", jeq_delete_newline_in_string, "\nab\n\ncd", "ab cd"},
        {"dovy", dovy_clean_string, "ab\ncd", "ab cd"},
        {"dovy", dovy_clean_string, "ab.\ncd", "ab.cd"},
        {"dovy", dovy_clean_string, "a  b", "a  b"},
        {"dovy", dovy_clean_string, "\xff\n\xff", "\xff\xff"},
        {"dovy", dovy_clean_string, " \t( x\t\n", "(x"},
        {"align", jeq_align_string, " 12.50", "12.50"},
        {"align", jeq_align_string, "  1 2 ", "1"},
        {"align", jeq_align_string, "\v\r7\f8", "7"},
        {"align", jeq_align_string, "   ", ""},
        {"lower", jeq_set_string_to_lower, "AbC_\xc9\xff", "abc_\xc9\xff"},
        {"upper", jeq_set_string_to_upper, "aBc_\xe9\xff", "ABC_\xe9\xff"},
    };
    // Each input gets a fresh buffer, so no case depends on the one before. The newline rows pin
    // the join rule: a line end becomes one blank, as in "end\nnext", but vanishes after a full
    // stop, as in "end.\nnext".
    for (const auto& c : cases) {
        EXPECT_EQ(apply(c.clean, c.input), c.output) << c.function << " of '" << c.input << "'";
    }
}

// A cleaner returns nothing, so for those seven the test is that the call comes back. The strip
// functions return a length, which must be 0 for null.
TEST(StringCleaners, NullStringsAreAccepted) {
    for (auto clean :
         {jeq_clean_string, jeq_clean_string_dash, jeq_delete_newline_in_string, dovy_clean_string,
          jeq_align_string, jeq_set_string_to_lower, jeq_set_string_to_upper}) {
        clean(nullptr);
    }
    EXPECT_EQ(jeq_strip_trailing_blanks(nullptr), 0);
    EXPECT_EQ(jeq_strip_leading_blanks(nullptr), 0);
}

// For these two functions bytes such as \xc8, \x80 and \x01 count as blanks, whereas
// jeq_clean_string keeps \xff. The returned length is that of the shortened string: " \x80\nab c"
// loses three bytes and gives 4, the inner blank included.
TEST(StringCleaners, StripFunctionsTreatHighBytesAsBlanks) {
    struct Case {
        int (*strip)(char*);
        std::string input;
        int length;
        std::string output;
    };
    const Case cases[] = {
        {jeq_strip_trailing_blanks, "ab  ", 2, "ab"},
        {jeq_strip_trailing_blanks, "ab\xc8\t", 2, "ab"},
        {jeq_strip_trailing_blanks, " \x01 ", 0, ""},
        {jeq_strip_trailing_blanks, "", 0, ""},
        {jeq_strip_leading_blanks, " \x80\nab c", 4, "ab c"},
        {jeq_strip_leading_blanks, "  \xff", 0, ""},
        {jeq_strip_leading_blanks, "abc", 3, "abc"},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(c.input.begin(), c.input.end());
        buffer.push_back('\0');
        // The buffer is built here and not through apply, because the returned length and the
        // bytes past the new end are needed too.
        EXPECT_EQ(c.strip(buffer.data()), c.length) << c.input;
        EXPECT_EQ(std::string(buffer.data()), c.output) << c.input;
        // the freed tail is zero-filled
        for (size_t i = c.output.size(); i < buffer.size(); ++i) {
            // The string comparison stops at the first zero and cannot see leftovers. For "ab  "
            // the buffer has 5 bytes and the output 2, so bytes 2, 3 and 4 must be zero.
            EXPECT_EQ(buffer[i], '\0') << c.input << " at " << i;
        }
    }
}

// The result is the distance when it is within the limit, otherwise -1. "hello" against "help"
// costs 2, one replacement and one deletion; "?" matches one letter and leaves four to delete,
// hence 4. "abcd" against "ab" also costs 2, which exceeds its limit of 1. An empty text or
// pattern gives -1 even where the limit would allow the distance.
TEST(StringSimilarity, WildcardEditDistance) {
    struct Case {
        const char* text;
        const char* pattern;
        int limit;
        int foldCase;
        int result;
    };
    const Case cases[] = {
        {"hello", "h*o", 0, 0, 0},   {"hello", "hxllo", 1, 0, 1},  {"hello", "hxllo", 0, 0, -1},
        {"hello", "HELLO", 0, 1, 0}, {"hello", "HELLO", 0, 0, -1}, {"hello", "", 5, 0, -1},
        {"", "a", 5, 0, -1},         {"hello", "h?l?o", 0, 0, 0},  {"hello", "*", 0, 0, 0},
        {"hello", "help", 5, 0, 2},  {"ab", "abcd", 2, 0, 2},      {"abcd", "ab", 1, 0, -1},
        {"hello", "?", 10, 0, 4},    {"hello", "x", -1, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strsim(c.text, c.pattern, c.limit, c.foldCase), c.result)
            << c.text << " / " << c.pattern << " limit " << c.limit;
    }
}

} // namespace
