// Token rules of the CIF scanner: what each piece of text becomes, on which line, and
// how text fields, quotes, line ends from other platforms and odd bytes are handled.
#include "CifScanner.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct FileCloser {
    // unique_ptr calls this for a non-null stream only, so a failed open does not reach fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Scans `text` and renders each token as kind[text]@line, joined by blanks; the end
// of the input shows as E0 (or E1 for an open text field followed by E0).
std::string Scan(const std::string& text, CifScanner& s) {
    // fmemopen refuses a zero-length buffer, so an empty input is a closed stream.
    std::string copy = text;
    // The stream is declared after the buffer it reads, so it is closed first when the function
    // returns.
    FilePtr f(copy.empty() ? std::fopen("/dev/null", "r")
                           : fmemopen(copy.data(), copy.size(), "r"));
    s.Restart(f.get());
    std::string out;
    // The bound turns a scanner that stops making progress into a failed comparison ending in "(no
    // end)" instead of a hanging test.
    for (int guard = 0; guard < 10000; ++guard) {
        int t = s.Lex();
        if (!out.empty()) {
            out += ' ';
        }
        switch (t) {
        case CifScanner::END:
            return out + "E0";
        case CifScanner::OPEN_FIELD:
            out += "E1";
            // This continues the for loop, past the line suffix below, so an open field shows as a
            // bare E1 and the scan goes on to the end token.
            continue;
        case CifScanner::ITEM:
            out += "I[" + std::string(s.TokenText()) + "]";
            break;
        case CifScanner::VALUE:
            out += "V[" + std::string(s.TokenText()) + "]";
            break;
        case CifScanner::DATA:
            out += "D[" + std::string(s.TokenText()) + "]";
            break;
        case CifScanner::TEXTFIELD:
            out += "T[" + s.TextField() + "]";
            break;
        case CifScanner::LOOP:
            out += "L";
            break;
        case CifScanner::DOT:
            out += ".";
            break;
        case CifScanner::QUESTION:
            out += "?";
            break;
        default:
            // An unexpected kind goes into the text with its number, where the comparison with the
            // expected tokens shows it.
            out += "bad" + std::to_string(t);
        }
        // The line is read after Lex, so it is where the scanner stands once the token is taken. A
        // quoted string before a line feed still counts its own line, while a text field closed by
        // ";" and a line feed already counts the next one.
        out += "@" + std::to_string(s.LineNo());
    }
    return out + " (no end)";
}

std::string Scan(const std::string& text) {
    // A new scanner for each input makes its line count start at 1, whatever was scanned before.
    CifScanner s;
    return Scan(text, s);
}

struct TokenCase {
    const char* name;
    // A std::string, so that an input can hold NUL bytes; the two cases with them pass their
    // length explicitly.
    std::string input;
    const char* tokens;
};

// A quote closes a string only when white space follows: in 'it's' x the middle quote has an s
// after it and stays in the value. At the very end of the input nothing follows, so 'abc' comes
// out as a bare value with both its quotes. stop_ yields no token at all, and after a NUL byte the
// rest of the word is dropped: ab, NUL, cd gives ab.
TEST(CifScanner, TokenRules) {
    const TokenCase cases[] = {
        {"empty input", "", "E0"},
        {"only comments", "# one\n#two", "E0"},
        {"item and two quoted strings", "_a.b 'ab' 'cd'\n", "I[_a.b]@1 V[ab]@1 V[cd]@1 E0"},
        {"quote inside a quoted string", "'it's' x\n", "V[it's]@1 V[x]@1 E0"},
        {"quote then letter kept", "'a'b' c\n", "V[a'b]@1 V[c]@1 E0"},
        {"unclosed quote is a bare value", "'abc\nx", "V['abc]@1 V[x]@2 E0"},
        {"quoted string at the very end", "x 'abc'", "V[x]@1 V['abc']@1 E0"},
        {"double quotes", "\"a b\" \"it\"s\"\t", "V[a b]@1 V[it\"s]@1 E0"},
        {"empty quoted string", "'' x", "V[]@1 V[x]@1 E0"},
        {"keywords in any case", "loop_ LOOP_ Data_x data_ stop_ STOP_ x",
         "L@1 L@1 D[Data_x]@1 D[data_]@1 V[x]@1 E0"},
        {"keywords with text attached are values", "loop_x stop_y save_f global_ dat dataX",
         "V[loop_x]@1 V[stop_y]@1 V[save_f]@1 V[global_]@1 V[dat]@1 V[dataX]@1 E0"},
        {"dot and question mark", ". .5 ?\n?x ?", ".@1 V[.5]@1 ?@1 V[?x]@2 ?@2 E0"},
        {"underscore alone is a value", "_ _x\n", "V[_]@1 I[_x]@1 E0"},
        {"hash word is a comment", "a #b c\nd", "V[a]@1 V[d]@2 E0"},
        {"semicolon not in column 1", " ;x ;y\n", "V[;x]@1 V[;y]@1 E0"},
        {"semicolon on an unterminated last line", ";x", "V[;x]@1 E0"},
        {"line feed after a quoted string counts", "'a'\n_b", "V[a]@1 I[_b]@2 E0"},
        {"bytes 128 to 255 are value bytes", "\xc3\xa9t\xc3\xa9 \xff",
         "V[\xc3\xa9t\xc3\xa9]@1 V[\xff]@1 E0"},
        {"a value ends at a NUL byte", std::string("ab\0cd x", 7), "V[ab]@1 V[x]@1 E0"},
        {"a long value ends at a NUL byte", std::string("abcdefghijk\0lmnopqrstu x", 24),
         "V[abcdefghijk]@1 V[x]@1 E0"},
        {"lone carriage returns are white space", "a\rb\r'c'\r", "V[a]@1 V[b]@1 V[c]@1 E0"},
        {"a line of unclosed quotes", "'a 'b \"c\" 'd\n'e' x",
         "V['a]@1 V['b]@1 V[c]@1 V['d]@1 V[e]@2 V[x]@2 E0"},
        {"CRLF line ends", "_a.b x\r\n_c.d 'q'\r\n.\r\n",
         "I[_a.b]@1 V[x]@1 I[_c.d]@2 V[q]@2 .@3 E0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scan(c.input), c.tokens) << c.name;
    }
}

// The line feed before the closing semicolon is not part of the text: ";a", an empty line and ";"
// give "a" and one line feed. A CRLF inside a field becomes a line feed, but a carriage return on
// its own is kept. A field that is not closed gives E1 without its text.
TEST(CifScanner, TextFields) {
    const TokenCase cases[] = {
        {"two lines", "_a.b\n;first\nsecond\n;\n_c.d x\n",
         "I[_a.b]@1 T[first\nsecond]@5 I[_c.d]@5 V[x]@5 E0"},
        {"empty field", ";\n;\nx", "T[]@3 V[x]@3 E0"},
        {"field ending in an empty line", ";a\n\n;\n", "T[a\n]@4 E0"},
        {"field lines keep their blanks and tokens", ";  a 'b' \n loop_ # c\n;\n",
         "T[  a 'b' \n loop_ # c]@4 E0"},
        {"text after the closing semicolon is scanned", ";a\nb\n; _x.y 1\n",
         "T[a\nb]@3 I[_x.y]@3 V[1]@3 E0"},
        {"closing semicolon with trailing blanks", ";a\n;  \t\nx", "T[a]@3 V[x]@3 E0"},
        {"closing semicolon at the end of the input", ";a\n;", "T[a]@2 E0"},
        {"CRLF field is read as LF", ";l1\r\nl2\r\n;\r\nx\r\n", "T[l1\nl2]@4 V[x]@4 E0"},
        {"lone carriage return kept in a field", ";x\ry\nz\rw\n;\n", "T[x\ry\nz\rw]@4 E0"},
        {"unterminated field", "_a.b\n;abc\nxyz\n", "I[_a.b]@1 E1 E0"},
        {"unterminated field without final line feed", ";abc\nxyz", "E1 E0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scan(c.input), c.tokens) << c.name;
    }
}

TEST(CifScanner, UnterminatedFieldIsLoggedWithItsLine) {
    velk_test::TempDir dir;
    std::string log = dir.file("CifParser.log");
    {
        CifScanner s;
        s.OpenLog(log.c_str(), 0);
        EXPECT_EQ(Scan("x\n;abc\nxyz\n", s), "V[x]@1 E1 E0");
    }
    EXPECT_EQ(velk_test::read_file(log), "String is not not finish at line 4\n");
}

TEST(CifScanner, LongTokensAndManyLinesAcrossReadBlocks) {
    // A 1 MB value, a 1 MB text-field line and enough short lines to cross many
    // read blocks: nothing is cut or lost at a block boundary.
    std::string big(1 << 20, 'v');
    std::string text = "_a.b " + big + "\n;" + big + "\n;\n";
    const int rows = 20000;
    for (int i = 0; i < rows; ++i) {
        text += "'x y' " + std::to_string(i) + "\n";
    }
    CifScanner s;
    std::string copy = text;
    FilePtr f(fmemopen(copy.data(), copy.size(), "r"));
    s.Restart(f.get());
    ASSERT_EQ(s.Lex(), CifScanner::ITEM);
    ASSERT_EQ(s.Lex(), CifScanner::VALUE);
    EXPECT_EQ(s.TokenText(), big);
    ASSERT_EQ(s.Lex(), CifScanner::TEXTFIELD);
    EXPECT_EQ(s.TextField(), big);
    for (int i = 0; i < rows; ++i) {
        // Fatal checks, because one lost token would put each later row out of step and report
        // thousands of failures.
        ASSERT_EQ(s.Lex(), CifScanner::VALUE);
        ASSERT_EQ(s.TokenText(), "x y");
        ASSERT_EQ(s.Lex(), CifScanner::VALUE);
        ASSERT_EQ(s.TokenText(), std::to_string(i));
        ASSERT_EQ(s.LineNo(), 4 + i);
    }
    EXPECT_EQ(s.Lex(), CifScanner::END);
    // Each row ends in a line feed, so the end is seen one line past the last row: 4 + 20000 =
    // 20004.
    EXPECT_EQ(s.LineNo(), 4 + rows);
}

} // namespace
