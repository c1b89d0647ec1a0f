// The STAR scanner, written by hand: longest match with the first-listed rule winning ties,
// keywords in any letter case, skip blocks kept verbatim, and the loop bookkeeping that inserts
// row-end and sub-row tokens. Problems in the text become report entries; nothing is echoed and
// the process never ends here.
#include "StarScanner.h"

#include "StarScanFast.h"

#include "StarErrReport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

FILE* yyin = nullptr;
FILE* yyout = nullptr;
char* yytext = nullptr;
int yyleng = 0;
int line_num = 1;
int col_num = 1;
int loop_sizes[kMaxLoopNest + 1];
int cur_nest = 0;
int cur_val = 0;
bool subrow_pending = false;
int in_loop_header = 0;
std::vector<std::string> g_skipTexts;
std::vector<int> g_skipTextLineNums;
YYSTYPE yylval;

namespace star_scan_detail {
Scanner* const theScanner = new Scanner;
} // namespace star_scan_detail

namespace {

using namespace star_scan_detail;

const char* const kSkipStart = "#<START-SKIP>";
constexpr size_t kKeptBufferBytes = 16u << 20;
constexpr size_t kSpareTokenTexts = 64;
constexpr size_t kSpareTextCapacity = 4096;
const char* const kSkipEnd = "#<END-SKIP>";
const char* const kRowEndText = "_:;";
const char* const kSubRowText = "_::";

Scanner& scanner() {
    return *theScanner;
}

void loadInput(Scanner& s) {
    s.input.clear();
    s.pos = 0;
    s.loaded = true;
    FILE* in = yyin ? yyin : stdin;
    if (!yyout)
        yyout = stdout;
    // A file of known size is read in one piece; what a stream (or a file that grew) holds
    // beyond that, in blocks until its end.
    size_t have = 0;
    struct stat st {};
    int fd = fileno(in);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        s.input.resize(static_cast<size_t>(st.st_size) + kLookAhead);
        have = std::fread(s.input.data(), 1, static_cast<size_t>(st.st_size), in);
    }
    char next = 0;
    if (std::fread(&next, 1, 1, in) == 1) {
        constexpr size_t kBlock = 65536;
        s.input.resize(have);
        s.input.push_back(next);
        have = s.input.size();
        for (;;) {
            s.input.resize(have + kBlock);
            size_t n = std::fread(s.input.data() + have, 1, kBlock, in);
            have += n;
            if (n == 0)
                break;
        }
    }
    s.end = have;
    s.input.resize(have);
    s.input.insert(s.input.end(), kLookAhead, '\0');
}

void setText(std::string_view t) {
    yytext = const_cast<char*>(t.data());
    yyleng = static_cast<int>(t.size());
}

int giveToken(StarToken& t, int code, std::string_view text, int line, int col, bool withText) {
    setText(text);
    t.code = code;
    t.text = text;
    t.line = line;
    t.col = col;
    t.withText = withText;
    t.positioned = true;
    return code;
}

int giveArtificial(StarToken& t, int code) {
    setText(code == FAKE_TOKEN_ROW_END ? kRowEndText : kSubRowText);
    t.code = code;
    t.text = std::string_view();
    t.withText = false;
    t.positioned = false;
    return code;
}

// Hands out a value, counting it against its row; a completed row is followed by a row-end
// token, or announces a nested row before the next value.
int giveValue(Scanner& s, StarToken& t, int code, std::string_view text, int line, int col) {
    in_loop_header = 0;
    if (subrow_pending) {
        subrow_pending = false;
        cur_nest = std::min(cur_nest + 1, kMaxLoopNest - 1);
        s.pending.push_front(
            {code, static_cast<size_t>(text.data() - s.input.data()), text.size(), line, col});
        return giveArtificial(t, FAKE_TOKEN_SUBROW_EXISTS);
    }
    countRowValue(s);
    return giveToken(t, code, text, line, col, true);
}

int givePending(Scanner& s, StarToken& t) {
    Pending p = s.pending.pop_front();
    if (p.code == FAKE_TOKEN_ROW_END || p.code == FAKE_TOKEN_SUBROW_EXISTS)
        return giveArtificial(t, p.code);
    return giveValue(s, t, p.code, inputText(s, p.at, p.len), p.line, p.col);
}

// ---- rules ----

size_t lineEndLength(const Scanner& s, size_t at) {
    if (at >= s.end)
        return 0;
    if (s.input[at] == '\n')
        return 1;
    if (s.input[at] == '\r')
        return (at + 1 < s.end && s.input[at + 1] == '\n') ? 2 : 1;
    return 0;
}

// A semicolon-bounded value: everything up to the first ";" that directly follows a line end.
// Returns -1 when the token was refused or the text never closes.
int scanTextField(Scanner& s, StarToken& t) {
    int startLine = line_num;
    size_t from = s.pos; // just after the opening ";"
    size_t close = std::string::npos;
    const char* b = s.input.data();
    for (size_t i = from; i < s.end; ++i) {
        const void* semi = std::memchr(b + i, ';', s.end - i);
        if (semi == nullptr)
            break;
        i = static_cast<size_t>(static_cast<const char*>(semi) - b);
        if (isLineEndChar(b[i - 1])) {
            close = i;
            break;
        }
    }
    if (close == std::string::npos) {
        star_record_problem(STAR_UNKNOWN_ERR, startLine, 1, ";",
                            "Semicolon-bounded text starting on line " + std::to_string(startLine) +
                                " has no closing semicolon.");
        s.pos = s.end;
        return -1;
    }
    std::string_view body(b + from, close + 1 - from);
    line_num += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
    col_num = 2;
    s.pos = close + 1;
    s.atLineStart = false;
    if (!star_token_fits(body.size() + 1)) {
        std::string shown(1, ';');
        shown.append(body.substr(0, 64));
        star_record_problem(STAR_UNKNOWN_ERR, line_num, 1, shown,
                            "token too large, exceeds YYLMAX");
        return -1;
    }
    // The token is the opening semicolon and the body: the input holds them in one piece.
    return giveValue(s, t, SEMICOLON_BOUNDED_TEXT_STRING, inputText(s, from - 1, body.size() + 1),
                     line_num, 1);
}

// A skip block: the start-marker line, every following line up to and including the line that
// begins with the end marker. Stored with the number of the line after the end marker.
void scanSkipBlock(Scanner& s) {
    int startLine = line_num;
    std::string block;
    bool first = true;
    while (s.pos < s.end) {
        size_t end = lineEnd(s, s.pos);
        size_t eol = lineEndLength(s, end);
        if (eol == 0)
            break; // a last line without its line end does not belong to the block
        bool isEnd =
            !first &&
            inputText(s, s.pos, s.end - s.pos).substr(0, std::strlen(kSkipEnd)) == kSkipEnd;
        block.append(inputText(s, s.pos, end + eol - s.pos));
        s.pos = end + eol;
        ++line_num;
        first = false;
        if (s.input[end + eol - 1] == '\r') {
            // A lone carriage return starts no new line here: what follows up to the next line
            // feed is stray text.
            size_t lf = inputText(s, 0, s.end).find('\n', s.pos);
            size_t strayEnd = lf == std::string::npos ? s.end : lf + 1;
            if (strayEnd > s.pos) {
                star_record_problem(
                    STAR_UNKNOWN_ERR, line_num, 1,
                    std::string(inputText(s, s.pos, std::min<size_t>(strayEnd - s.pos, 1023))),
                    "Stray text after a carriage return in a skip block.");
                s.pos = strayEnd;
                if (lf != std::string::npos)
                    ++line_num;
            }
        }
        if (isEnd) {
            g_skipTexts.push_back(std::move(block));
            g_skipTextLineNums.push_back(line_num);
            col_num = 1;
            s.atLineStart = s.pos > 0 && s.input[s.pos - 1] == '\n';
            return;
        }
    }
    star_record_problem(STAR_UNKNOWN_ERR, startLine, 1, kSkipStart,
                        "Skip block starting on line " + std::to_string(startLine) +
                            " has no #<END-SKIP> line.");
    s.pos = s.end;
}

// The quoted value that starts at `pos`, or 0 when the quote opens none (it then starts a word).
// The quote closes the value where a blank or a line end follows it; the search goes from one
// quote or line end to the next, sixteen bytes at a time.
size_t quotedLength(const Scanner& s, size_t pos) {
    const char q = s.input[pos];
    for (size_t j = pos + 1;; ++j) {
        j = q == '"' ? firstMarked<quoteOrLineEndBits<'"'>>(s, j)
                     : firstMarked<quoteOrLineEndBits<'\''>>(s, j);
        if (j >= s.end || isLineEndChar(s.input[j]))
            return 0;
        if (j + 1 < s.end) {
            unsigned char next = s.input[j + 1];
            if (isBlank(next) || isLineEndChar(next))
                return j + 1 - pos;
        }
    }
}

// Refuses a token of YYLMAX bytes or more: it becomes a report entry and is skipped.
bool refuseOverlong(std::string_view t, int line, int col) {
    if (star_token_fits(t.size()))
        return false;
    star_record_problem(STAR_UNKNOWN_ERR, line, col, std::string(t.substr(0, 64)),
                        "token too large, exceeds YYLMAX");
    return true;
}

int stopWord(Scanner& s, StarToken& t) {
    if (cur_nest == 0) {
        in_loop_header = 0;
    } else {
        --cur_nest;
        s.pending.push_back({FAKE_TOKEN_ROW_END, 0, 0, 0, 0});
    }
    if (subrow_pending) {
        subrow_pending = false;
        s.pending.push_back({FAKE_TOKEN_ROW_END, 0, 0, 0, 0});
    }
    return s.pending.empty() ? -1 : givePending(s, t);
}

int loopWord(StarToken& t, std::string_view w, int line, int col) {
    if (in_loop_header == 0) {
        star_clear_loop_sizes();
        cur_nest = 0;
    }
    in_loop_header = 1;
    cur_val = 0;
    subrow_pending = false;
    return giveToken(t, LOOP, w, line, col, false);
}

int headingWord(StarToken& t, int code, std::string_view w, int line, int col) {
    star_clear_loop_sizes();
    in_loop_header = 0;
    return giveToken(t, code, w, line, col, code != SAVE_END);
}

// A word that starts with an underscore: a tag, one of the artificial tokens, or a lone "_".
int underscoreWord(StarToken& t, std::string_view w, int line, int col) {
    if (w == kRowEndText)
        return giveArtificial(t, FAKE_TOKEN_ROW_END);
    if (w == kSubRowText) {
        subrow_pending = false;
        cur_nest = std::min(cur_nest + 1, kMaxLoopNest - 1);
        return giveArtificial(t, FAKE_TOKEN_SUBROW_EXISTS);
    }
    if (w.size() == 1) {
        scanner_error(line, col, "illegal character");
        star_record_problem(STAR_UNKNOWN_ERR, line, col, "_", "illegal character");
        return -1;
    }
    cur_val = 0;
    return giveToken(t, DATA_NAME, w, line, col, true);
}

// Words that are keywords, headings, frame codes or plain values.
int plainWord(Scanner& s, StarToken& t, std::string_view w, int line, int col) {
    int code = keywordCode(w);
    if (code == LOOP)
        return loopWord(t, w, line, col);
    if (code == STOP)
        return stopWord(s, t);
    if (code != 0)
        return headingWord(t, code, w, line, col);
    if (w.size() >= 2 && w[0] == '$')
        return giveValue(s, t, FRAME_CODE, w, line, col);
    return giveValue(s, t, NON_QUOTED_TEXT_STRING, w, line, col);
}

// One step of the normal state: a token code, -1 for text that gives no token, 0 at the end.
int scanStep(Scanner& s, StarToken& t) {
    if (s.pos >= s.end)
        return 0;
    unsigned char c = s.input[s.pos];
    if (isBlank(c)) {
        size_t end = blanksEnd(s, s.pos + 1);
        col_num += static_cast<int>(end - s.pos);
        s.pos = end;
        s.atLineStart = false;
        return -1;
    }
    if (isLineEndChar(c)) {
        size_t eol = lineEndLength(s, s.pos);
        ++line_num;
        col_num = 1;
        if (s.pos + eol < s.end && s.input[s.pos + eol] == ';') {
            s.pos += eol + 1;
            return scanTextField(s, t);
        }
        s.atLineStart = s.input[s.pos + eol - 1] == '\n';
        s.pos += eol;
        return -1;
    }
    s.atLineStart = s.atLineStart && c == '#';
    if (c == '#') {
        bool skip =
            s.atLineStart &&
            inputText(s, s.pos, s.end - s.pos).substr(0, std::strlen(kSkipStart)) == kSkipStart;
        size_t end = lineEnd(s, s.pos);
        if (skip && lineEndLength(s, end) > 0)
            scanSkipBlock(s);
        else
            s.pos = end; // a comment; its line end is read next
        s.atLineStart = false;
        return -1;
    }
    s.atLineStart = false;
    int line = line_num, col = col_num;
    size_t len = (c == '"' || c == '\'') ? quotedLength(s, s.pos) : 0;
    int quotedCode = c == '"' ? DOUBLE_QUOTED_TEXT_STRING : SINGLE_QUOTED_TEXT_STRING;
    if (len == 0) {
        len = wordEnd(s, s.pos + 1) - s.pos;
        quotedCode = 0;
    }
    std::string_view w = inputText(s, s.pos, len);
    s.pos += len;
    col_num += static_cast<int>(len);
    if (refuseOverlong(w, line, col))
        return -1;
    if (quotedCode)
        return giveValue(s, t, quotedCode, w, line, col);
    if (c == '_')
        return underscoreWord(t, w, line, col);
    return plainWord(s, t, w, line, col);
}

} // namespace

void star_release_token_text(std::string* text) {
    if (!text)
        return;
    Scanner& s = scanner();
    if (s.spareTexts.size() < kSpareTokenTexts && text->capacity() <= kSpareTextCapacity)
        s.spareTexts.push_back(text);
    else
        delete text;
}

std::string* star_token_text(std::string_view text) {
    Scanner& s = scanner();
    if (s.spareTexts.empty())
        return new std::string(text);
    std::string* kept = s.spareTexts.back();
    s.spareTexts.pop_back();
    kept->assign(text);
    return kept;
}

void star_clear_loop_sizes() {
    std::fill(std::begin(loop_sizes), std::end(loop_sizes), kNoLoopLevel);
}

namespace {
// Every level starts out as "no such level".
const bool loopSizesCleared = (star_clear_loop_sizes(), true);
} // namespace

void star_scanner_reset() {
    Scanner& s = scanner();
    s.input.clear();
    if (s.input.capacity() > kKeptBufferBytes)
        s.input.shrink_to_fit(); // keep a modest buffer for the next text, not a huge one
    s.end = 0;
    s.pos = 0;
    s.loaded = false;
    s.atLineStart = true;
    s.pending.clear();
    setText("");
    line_num = 1;
    col_num = 1;
    star_clear_loop_sizes();
    cur_nest = 0;
    cur_val = 0;
    subrow_pending = false;
    in_loop_header = 0;
    g_skipTexts.clear();
    g_skipTextLineNums.clear();
}

namespace {

// The common steps of scanning, with the position in registers: blanks, line feeds that open
// no text field, and words that can only be plain values. Returns the code of a value it
// cut, or -1 when the next step is for the rules.
inline int scanPlain(Scanner& s, StarToken& t) {
    int col = col_num;
    bool atLineStart = s.atLineStart;
    size_t pos = skipPlainSpace(s, s.pos, line_num, col, atLineStart);
    s.atLineStart = atLineStart;
    unsigned char c = static_cast<unsigned char>(s.input[pos]);
    if (pos < s.end && kPlainStarts.plain[c]) {
        size_t end = wordEnd(s, pos + 1);
        std::string_view w = inputText(s, pos, end - pos);
        if (star_token_fits(w.size())) {
            s.atLineStart = false;
            s.pos = end;
            col_num = col + static_cast<int>(w.size());
            if (subrow_pending)
                return giveValue(s, t, NON_QUOTED_TEXT_STRING, w, line_num, col);
            countRowValue(s);
            return giveToken(t, NON_QUOTED_TEXT_STRING, w, line_num, col, true);
        }
    }
    s.pos = pos;
    col_num = col;
    return -1;
}

// Every case of star_scan but the commonest.
int scanOn(Scanner& s, StarToken& t) {
    if (!s.loaded)
        loadInput(s);
    if (!s.pending.empty())
        return givePending(s, t);
    for (;;) {
        int code = scanPlain(s, t);
        if (code > 0)
            return code;
        code = scanStep(s, t);
        if (code > 0)
            return code;
        if (code == 0) {
            setText("");
            t.code = 0;
            t.withText = false;
            t.positioned = false;
            // At the end the scanner re-arms itself: the next call reads yyin again.
            s.loaded = false;
            return 0;
        }
    }
}

} // namespace

int star_scan(StarToken& t) {
    Scanner& s = scanner();
    if (s.loaded && s.pending.empty()) {
        int code = scanPlain(s, t);
        if (code > 0)
            return code;
    }
    return scanOn(s, t);
}

int yylex() {
    StarToken t;
    int code = star_scan(t);
    if (t.positioned) {
        yylval.TOKENval.lineNum = t.line;
        yylval.TOKENval.colNum = t.col;
        yylval.TOKENval.strVal = t.withText ? star_token_text(t.text) : nullptr;
    } else if (code != 0) {
        yylval.TOKENval.strVal = nullptr;
    }
    return code;
}
