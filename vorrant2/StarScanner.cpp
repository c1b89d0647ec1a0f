// The STAR scanner, written by hand: longest match with the first-listed rule winning ties,
// keywords in any letter case, skip blocks kept verbatim, and the loop bookkeeping that inserts
// row-end and sub-row tokens. Problems in the text become report entries; nothing is echoed and
// the process never ends here.
#include "StarScanner.h"

#include "StarErrReport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <string_view>

#include <sys/stat.h>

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

namespace {

const char* const kSkipStart = "#<START-SKIP>";
constexpr size_t kKeptBufferBytes = 16u << 20;
constexpr size_t kSpareTokenTexts = 64;
constexpr size_t kSpareTextCapacity = 4096;
const char* const kSkipEnd = "#<END-SKIP>";
const char* const kRowEndText = "_:;";
const char* const kSubRowText = "_::";

// A token decided earlier and handed out by a later call: the inserted loop tokens and the
// value that follows a sub-row token.
struct Pending {
    int code;
    std::string text;
    int line, col;
};

struct Scanner {
    std::vector<std::string*> spareTexts; // token strings given back by the parser
    std::string input;
    size_t pos = 0;
    bool loaded = false;
    bool atLineStart = true;
    std::deque<Pending> pending;
    std::string text; // storage behind yytext for texts that are not in the input
    // yytext points into the input where it can: the byte after the token is replaced by a NUL
    // until the next call, as a lex-style scanner does.
    size_t heldAt = std::string::npos;
    char heldChar = 0;
};

Scanner& scanner() {
    static Scanner& s = *new Scanner; // never destroyed; survives static destruction order
    return s;
}

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

bool isLineEndChar(unsigned char c) {
    return c == '\n' || c == '\r';
}

// Printable ASCII except the space, and every byte from 0x7F up.
bool isNonBlank(unsigned char c) {
    return c >= 0x21;
}

// `b` is in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i])
            return false;
    return true;
}

bool startsIgnoringCase(std::string_view a, std::string_view prefix) {
    return a.size() >= prefix.size() && equalsIgnoringCase(a.substr(0, prefix.size()), prefix);
}

void loadInput(Scanner& s) {
    s.input.clear();
    s.pos = 0;
    s.loaded = true;
    FILE* in = yyin ? yyin : stdin;
    if (!yyout)
        yyout = stdout;
    struct stat st {};
    int fd = fileno(in);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        s.input.reserve(static_cast<size_t>(st.st_size) + 1);
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        s.input.append(chunk, n);
}

void restoreHeld(Scanner& s) {
    if (s.heldAt != std::string::npos) {
        s.input[s.heldAt] = s.heldChar;
        s.heldAt = std::string::npos;
    }
}

void setText(Scanner& s, std::string_view t) {
    restoreHeld(s);
    const char* base = s.input.data();
    if (!t.empty() && t.data() >= base && t.data() + t.size() <= base + s.input.size()) {
        size_t end = static_cast<size_t>(t.data() - base) + t.size();
        if (end < s.input.size()) {
            s.heldAt = end;
            s.heldChar = s.input[end];
            s.input[end] = '\0';
        }
        yytext = const_cast<char*>(t.data());
    } else {
        s.text.assign(t);
        yytext = s.text.data();
    }
    yyleng = static_cast<int>(t.size());
}

int giveToken(Scanner& s, int code, std::string_view t, int line, int col, bool withText) {
    setText(s, t);
    yylval.TOKENval.lineNum = line;
    yylval.TOKENval.colNum = col;
    std::string* text = nullptr;
    if (withText) {
        if (s.spareTexts.empty()) {
            text = new std::string(t);
        } else {
            text = s.spareTexts.back();
            s.spareTexts.pop_back();
            text->assign(t);
        }
    }
    yylval.TOKENval.strVal = text;
    return code;
}

int giveArtificial(Scanner& s, int code) {
    setText(s, code == FAKE_TOKEN_ROW_END ? kRowEndText : kSubRowText);
    yylval.TOKENval.strVal = nullptr;
    return code;
}

// Hands out a value, counting it against its row; a completed row is followed by a row-end
// token, or announces a nested row before the next value.
int giveValue(Scanner& s, int code, std::string_view t, int line, int col) {
    in_loop_header = 0;
    if (subrow_pending) {
        subrow_pending = false;
        cur_nest = std::min(cur_nest + 1, kMaxLoopNest - 1);
        s.pending.push_front({code, std::string(t), line, col});
        return giveArtificial(s, FAKE_TOKEN_SUBROW_EXISTS);
    }
    ++cur_val;
    if (cur_val == loop_sizes[cur_nest]) {
        cur_val = 0;
        if (loop_sizes[cur_nest + 1] == kNoLoopLevel)
            s.pending.push_back({FAKE_TOKEN_ROW_END, kRowEndText, 0, 0});
        else
            subrow_pending = true;
    }
    return giveToken(s, code, t, line, col, true);
}

int givePending(Scanner& s) {
    Pending p = std::move(s.pending.front());
    s.pending.pop_front();
    if (p.code == FAKE_TOKEN_ROW_END || p.code == FAKE_TOKEN_SUBROW_EXISTS)
        return giveArtificial(s, p.code);
    return giveValue(s, p.code, p.text, p.line, p.col);
}

// ---- rules ----

size_t lineEndLength(const Scanner& s, size_t at) {
    if (at >= s.input.size())
        return 0;
    if (s.input[at] == '\n')
        return 1;
    if (s.input[at] == '\r')
        return (at + 1 < s.input.size() && s.input[at + 1] == '\n') ? 2 : 1;
    return 0;
}

// A semicolon-bounded value: everything up to the first ";" that directly follows a line end.
// Returns -1 when the token was refused or the text never closes.
int scanTextField(Scanner& s) {
    int startLine = line_num;
    size_t from = s.pos; // just after the opening ";"
    size_t close = std::string::npos;
    for (size_t i = from; i < s.input.size(); ++i) {
        if (s.input[i] == ';' && isLineEndChar(s.input[i - 1])) {
            close = i;
            break;
        }
    }
    if (close == std::string::npos) {
        star_record_problem(STAR_UNKNOWN_ERR, startLine, 1, ";",
                            "Semicolon-bounded text starting on line " + std::to_string(startLine) +
                                " has no closing semicolon.");
        s.pos = s.input.size();
        return -1;
    }
    std::string_view body(s.input.data() + from, close + 1 - from);
    line_num += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
    col_num = 2;
    s.pos = close + 1;
    s.atLineStart = false;
    if (body.size() + 1 >= YYLMAX) {
        std::string shown(1, ';');
        shown.append(body.substr(0, 64));
        star_record_problem(STAR_UNKNOWN_ERR, line_num, 1, shown,
                            "token too large, exceeds YYLMAX");
        return -1;
    }
    std::string token;
    token.reserve(body.size() + 1);
    token += ';';
    token += body;
    return giveValue(s, SEMICOLON_BOUNDED_TEXT_STRING, token, line_num, 1);
}

// A skip block: the start-marker line, every following line up to and including the line that
// begins with the end marker. Stored with the number of the line after the end marker.
void scanSkipBlock(Scanner& s) {
    int startLine = line_num;
    std::string block;
    bool first = true;
    while (s.pos < s.input.size()) {
        size_t end = s.pos;
        while (end < s.input.size() && !isLineEndChar(s.input[end]))
            ++end;
        size_t eol = lineEndLength(s, end);
        if (eol == 0)
            break; // a last line without its line end does not belong to the block
        bool isEnd = !first && s.input.compare(s.pos, std::strlen(kSkipEnd), kSkipEnd) == 0;
        block.append(s.input, s.pos, end + eol - s.pos);
        s.pos = end + eol;
        ++line_num;
        first = false;
        if (s.input[end + eol - 1] == '\r') {
            // A lone carriage return starts no new line here: what follows up to the next line
            // feed is stray text.
            size_t lf = s.input.find('\n', s.pos);
            size_t strayEnd = lf == std::string::npos ? s.input.size() : lf + 1;
            if (strayEnd > s.pos) {
                star_record_problem(STAR_UNKNOWN_ERR, line_num, 1,
                                    s.input.substr(s.pos, std::min<size_t>(strayEnd - s.pos, 1023)),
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
    s.pos = s.input.size();
}

// The quoted value that starts at `pos`, or 0 when the quote opens none (it then starts a word).
size_t quotedLength(const Scanner& s, size_t pos) {
    char q = s.input[pos];
    for (size_t j = pos + 1; j < s.input.size() && !isLineEndChar(s.input[j]); ++j) {
        if (s.input[j] == q && j + 1 < s.input.size()) {
            unsigned char next = s.input[j + 1];
            if (isBlank(next) || isLineEndChar(next))
                return j + 1 - pos;
        }
    }
    return 0;
}

size_t wordLength(const Scanner& s, size_t pos) {
    size_t end = pos + 1;
    while (end < s.input.size() && isNonBlank(s.input[end]))
        ++end;
    return end - pos;
}

// Refuses a token of YYLMAX bytes or more: it becomes a report entry and is skipped.
bool refuseOverlong(std::string_view t, int line, int col) {
    if (t.size() < YYLMAX)
        return false;
    star_record_problem(STAR_UNKNOWN_ERR, line, col, std::string(t.substr(0, 64)),
                        "token too large, exceeds YYLMAX");
    return true;
}

int stopWord(Scanner& s) {
    if (cur_nest == 0) {
        in_loop_header = 0;
    } else {
        --cur_nest;
        s.pending.push_back({FAKE_TOKEN_ROW_END, kRowEndText, 0, 0});
    }
    if (subrow_pending) {
        subrow_pending = false;
        s.pending.push_back({FAKE_TOKEN_ROW_END, kRowEndText, 0, 0});
    }
    return s.pending.empty() ? -1 : givePending(s);
}

int loopWord(Scanner& s, std::string_view w, int line, int col) {
    if (in_loop_header == 0) {
        star_clear_loop_sizes();
        cur_nest = 0;
    }
    in_loop_header = 1;
    cur_val = 0;
    subrow_pending = false;
    return giveToken(s, LOOP, w, line, col, false);
}

int headingWord(Scanner& s, int code, std::string_view w, int line, int col) {
    star_clear_loop_sizes();
    in_loop_header = 0;
    return giveToken(s, code, w, line, col, code != SAVE_END);
}

// A word that starts with an underscore: a tag, one of the artificial tokens, or a lone "_".
int underscoreWord(Scanner& s, std::string_view w, int line, int col) {
    if (w == kRowEndText)
        return giveArtificial(s, FAKE_TOKEN_ROW_END);
    if (w == kSubRowText) {
        subrow_pending = false;
        cur_nest = std::min(cur_nest + 1, kMaxLoopNest - 1);
        return giveArtificial(s, FAKE_TOKEN_SUBROW_EXISTS);
    }
    if (w.size() == 1) {
        scanner_error(line, col, "illegal character");
        star_record_problem(STAR_UNKNOWN_ERR, line, col, "_", "illegal character");
        return -1;
    }
    cur_val = 0;
    return giveToken(s, DATA_NAME, w, line, col, true);
}

// The words the scanner knows, in rule order: a word matches exactly or, for the headings,
// followed by at least one more character. Letter case does not count.
struct KeywordRule {
    std::string_view word;
    bool needsMore;
    int code;
};

constexpr KeywordRule kKeywords[] = {
    {"loop_", false, LOOP},        {"stop_", false, STOP},
    {"data_", true, DATA_HEADING}, {"global_", false, GLOBAL_HEADING},
    {"save_", true, SAVE_HEADING}, {"save_", false, SAVE_END},
};

int keywordCode(std::string_view w) {
    // Every keyword is at least five bytes long and starts with one of these letters.
    if (w.size() < 5 || !std::strchr("lsdgLSDG", w[0]))
        return 0;
    for (const KeywordRule& k : kKeywords) {
        bool matches = k.needsMore ? w.size() > k.word.size() && startsIgnoringCase(w, k.word)
                                   : equalsIgnoringCase(w, k.word);
        if (matches)
            return k.code;
    }
    return 0;
}

// Words that are keywords, headings, frame codes or plain values.
int plainWord(Scanner& s, std::string_view w, int line, int col) {
    int code = keywordCode(w);
    if (code == LOOP)
        return loopWord(s, w, line, col);
    if (code == STOP)
        return stopWord(s);
    if (code != 0)
        return headingWord(s, code, w, line, col);
    if (w.size() >= 2 && w[0] == '$')
        return giveValue(s, FRAME_CODE, w, line, col);
    return giveValue(s, NON_QUOTED_TEXT_STRING, w, line, col);
}

// One step of the normal state: a token code, -1 for text that gives no token, 0 at the end.
int scanStep(Scanner& s) {
    if (s.pos >= s.input.size())
        return 0;
    unsigned char c = s.input[s.pos];
    if (isBlank(c)) {
        size_t end = s.pos;
        while (end < s.input.size() && isBlank(s.input[end]))
            ++end;
        col_num += static_cast<int>(end - s.pos);
        s.pos = end;
        s.atLineStart = false;
        return -1;
    }
    if (isLineEndChar(c)) {
        size_t eol = lineEndLength(s, s.pos);
        ++line_num;
        col_num = 1;
        if (s.pos + eol < s.input.size() && s.input[s.pos + eol] == ';') {
            s.pos += eol + 1;
            return scanTextField(s);
        }
        s.atLineStart = s.input[s.pos + eol - 1] == '\n';
        s.pos += eol;
        return -1;
    }
    s.atLineStart = s.atLineStart && c == '#';
    if (c == '#') {
        bool skip =
            s.atLineStart && s.input.compare(s.pos, std::strlen(kSkipStart), kSkipStart) == 0;
        size_t end = s.pos;
        while (end < s.input.size() && !isLineEndChar(s.input[end]))
            ++end;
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
        len = wordLength(s, s.pos);
        quotedCode = 0;
    }
    std::string_view w(s.input.data() + s.pos, len);
    s.pos += len;
    col_num += static_cast<int>(len);
    if (refuseOverlong(w, line, col))
        return -1;
    if (quotedCode)
        return giveValue(s, quotedCode, w, line, col);
    if (c == '_')
        return underscoreWord(s, w, line, col);
    return plainWord(s, w, line, col);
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

void star_clear_loop_sizes() {
    std::fill(std::begin(loop_sizes), std::end(loop_sizes), kNoLoopLevel);
}

namespace {
// Every level starts out as "no such level".
const bool loopSizesCleared = (star_clear_loop_sizes(), true);
} // namespace

void star_scanner_reset() {
    Scanner& s = scanner();
    restoreHeld(s);
    s.input.clear();
    if (s.input.capacity() > kKeptBufferBytes)
        s.input.shrink_to_fit(); // keep a modest buffer for the next text, not a huge one
    s.pos = 0;
    s.loaded = false;
    s.atLineStart = true;
    s.pending.clear();
    setText(s, "");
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

int yylex() {
    Scanner& s = scanner();
    restoreHeld(s);
    if (!s.loaded)
        loadInput(s);
    if (!s.pending.empty())
        return givePending(s);
    for (;;) {
        int code = scanStep(s);
        if (code > 0)
            return code;
        if (code == 0) {
            setText(s, "");
            // At the end the scanner re-arms itself: the next call reads yyin again.
            s.loaded = false;
            return 0;
        }
    }
}
