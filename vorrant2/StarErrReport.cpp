// Recording, completing, echoing and judging the entries of the STAR error report.
#include "StarErrReport.h"

#include "StarScanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Collects parse problems in one process-wide vector and decides at the end whether the parse
// failed. An entry arrives in one of two ways: yyerror opens it with STAR_UNKNOWN_ERR and
// finish_err_msg later fills in code and text, or star_record_problem adds it complete. Both go
// through appendEntry, which starts a new report when star_err_cnt is zero. star_judge_report
// zeroes that count but keeps the entries, so the report stays readable until the next parse
// records something.
std::vector<StarErrEntry> starErrReport;
int star_err_cnt = 0;
bool err_is_printing = false;
bool star_syntax_print = true;

namespace {

// Whether the last entry was opened by yyerror and still waits for finish_err_msg.
bool lastEntryOpen = false;

// Needs a capacity of at least 1, as capacity - 1 would wrap at 0. The 1024-byte tokenStr thus
// keeps at most 1023 bytes plus the terminator.
void copyTruncated(char* into, size_t capacity, const char* text, size_t length) {
    size_t n = std::min(length, capacity - 1);
    std::memcpy(into, text, n);
    into[n] = '\0';
}

std::string currentToken() {
    // A negative yyleng is raised to 0 first, since the cast would turn it into a huge length.
    return yytext ? std::string(yytext, static_cast<size_t>(std::max(yyleng, 0))) : std::string();
}

// The token as the echo shows it: long or multi-line tokens are not printed.
std::string echoToken(const std::string& token) {
    if (token.size() > 100 || token.find('\n') != std::string::npos)
        return "[not printed]";
    return token;
}

bool lastEntryIncomplete() {
    return lastEntryOpen && !starErrReport.empty() &&
           starErrReport.back().errID == STAR_UNKNOWN_ERR;
}

// Steps shared by every new entry: the first one of a parse empties the report.
void appendEntry(StarErrID id, int line, int col, const std::string& token, const char* msg) {
    StarErrEntry entry;
    entry.errID = id;
    entry.lineNum = line;
    entry.colNum = col;
    copyTruncated(entry.tokenStr, sizeof entry.tokenStr, token.data(), token.size());
    copyTruncated(entry.errStr, sizeof entry.errStr, msg, std::strlen(msg));
    // The count decides, not the vector's size: after star_judge_report the vector still holds the
    // finished parse's entries, and they must go before the new one is added.
    if (star_err_cnt == 0) {
        starErrReport.clear();
    } else if (lastEntryIncomplete() && star_syntax_print) {
        std::fputs("Parse error.\n", stderr);
    }
    starErrReport.push_back(entry);
    ++star_err_cnt;
}

bool isParseErrorText(const char* msg) {
    for (const char* t : {"parse error", "Parse Error", "Parse error", "PARSE ERROR"})
        if (std::strcmp(msg, t) == 0)
            return true;
    return false;
}

bool isWarningText(const char* msg) {
    return std::strcmp(msg, "Warning") == 0 || std::strcmp(msg, "WARNING") == 0;
}

} // namespace

void yyerror(const char* msg) {
    std::string token = currentToken();
    appendEntry(STAR_UNKNOWN_ERR, line_num, col_num, token, msg);
    lastEntryOpen = true;
    std::string shown = echoToken(token);
    if (isParseErrorText(msg)) {
        err_is_printing = true;
        // The text ends without a newline because finish_err_msg supplies the message and the line
        // end.
        if (star_syntax_print)
            std::fprintf(stderr, "ERR: at '%s': line %d, character %d: ", shown.c_str(), line_num,
                         col_num);
    } else if (isWarningText(msg)) {
        err_is_printing = true;
        if (star_syntax_print)
            std::fprintf(stderr, "WARN: at '%s': line %d, character %d: ", shown.c_str(), line_num,
                         col_num);
    } else if (star_syntax_print) {
        std::fprintf(stderr, "%s (line %d, col %d), reading '%s')\n", msg, line_num, col_num,
                     shown.c_str());
    }
}

void finish_err_msg(StarErrID id, const char* msg) {
    if (!starErrReport.empty()) {
        StarErrEntry& last = starErrReport.back();
        // Only message and code are replaced; position and token stay as yyerror captured them,
        // since the scanner may have moved on.
        copyTruncated(last.errStr, sizeof last.errStr, msg, std::strlen(msg));
        last.errID = id;
    }
    lastEntryOpen = false;
    if (star_syntax_print) {
        std::fprintf(stderr, "%s\n", msg);
        std::fflush(stderr);
    }
    err_is_printing = false;
}

// Prints whatever star_syntax_print says, and leaves both the report and its count alone.
void scanner_error(int linenum, int colnum, std::string mesg) {
    std::fprintf(stderr, "%d:%d ERROR %s\n", linenum, colnum, mesg.c_str());
    std::fflush(stderr);
}

void scanner_warning(int linenum, int colnum, std::string mesg) {
    std::fprintf(stderr, "%d:%d WARNING %s\n", linenum, colnum, mesg.c_str());
    std::fflush(stderr);
}

void star_record_problem(StarErrID id, int linenum, int colnum, const std::string& token,
                         const std::string& mesg) {
    appendEntry(id, linenum, colnum, token, mesg.c_str());
    lastEntryOpen = false;
    if (star_syntax_print)
        std::fprintf(stderr, "%s (line %d, col %d), reading '%s')\n", mesg.c_str(), linenum, colnum,
                     echoToken(token).c_str());
}

bool star_judge_report() {
    err_is_printing = false;
    if (star_err_cnt == 0) {
        starErrReport.clear();
        return false;
    }
    if (lastEntryIncomplete() && star_syntax_print)
        std::fputs("Parse error.\n", stdout);
    star_err_cnt = 0;
    lastEntryOpen = false;
    // An entry that was never finished keeps code 0 and so counts as an error; 499 still fails the
    // parse, 500 does not.
    return std::any_of(starErrReport.begin(), starErrReport.end(),
                       [](const StarErrEntry& e) { return e.errID <= 499; });
}

void star_report_reset() {
    // The entries themselves stay in the vector; with the count at zero, the next appendEntry or
    // star_judge_report clears them.
    star_err_cnt = 0;
    err_is_printing = false;
    lastEntryOpen = false;
}
