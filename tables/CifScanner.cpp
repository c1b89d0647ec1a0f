// The CIF token rules, written by hand: longest match over one line at a time, line
// counting for the parse log, and semicolon text fields gathered into one value.
#include "CifScanner.h"

#include "CifScanFast.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Input is read in blocks into a buffer that always holds whole lines from the scan
// position on, so every token except white space is decided inside the buffer.
constexpr size_t READ_BLOCK = 65536;
constexpr size_t INITIAL_BUFFER = 16384;
// Bytes allocated past the data, so that sixteen bytes can be loaded from any position
// before its end.
constexpr size_t LOOK_AHEAD = 16;

using cif_scan::IsKeyword;
using cif_scan::IsWhite;

// A keyword that stands as a word of its own: white space or the end follows it.
bool IsWholeKeyword(const char* p, size_t rest, std::string_view keyword) {
    return IsKeyword(p, rest, keyword) && (rest == keyword.size() || IsWhite(p[keyword.size()]));
}

} // namespace

CifScanner::CifScanner() {
    _textField.reserve(1024);
}

CifScanner::~CifScanner() {
    Reset();
    if (_log.is_open()) {
        _log.close();
    }
}

void CifScanner::OpenLog(const char* name, int verbose) {
    _logVerbose = verbose;
    if (name == nullptr) {
        return;
    }
    if (_log.is_open()) {
        _log.close();
    }
    _log.open(name, std::ios::out | std::ios::trunc);
}

void CifScanner::Clear() {
    _inTextField = 0;
    _lineNo = 1;
}

void CifScanner::Reset() {
    _textField.clear();
    Clear();
}

void CifScanner::Restart(FILE* in) {
    _in = in;
    if (_buf.empty()) {
        _buf.resize(INITIAL_BUFFER);
    }
    _at = _lim = _fill = 0;
    _eof = (in == nullptr);
    _bol = true;
    _token = {};
    _inTextField = 0;
    _lineNo = 1;
    ForgetQuoteMisses();
}

// Reads on until the buffer holds a whole line from the scan position (or the last
// bytes of the input); false when the input is used up.
bool CifScanner::Refill() {
    if (_eof) {
        return false;
    }
    size_t keep = _fill - _at;
    if (keep > 0 && _at > 0) {
        std::memmove(_buf.data(), _buf.data() + _at, keep);
    }
    _fill = keep;
    _at = 0;
    _lim = 0;
    ForgetQuoteMisses();
    for (;;) {
        if (_buf.size() - _fill < READ_BLOCK + LOOK_AHEAD) {
            _buf.resize(std::max(_buf.size() * 2, _fill + READ_BLOCK + LOOK_AHEAD));
        }
        size_t n = std::fread(_buf.data() + _fill, 1, READ_BLOCK, _in);
        size_t from = _fill;
        _fill += n;
        if (n == 0) {
            _eof = true;
            _lim = _fill;
            return _fill > 0;
        }
        const void* lf = memrchr(_buf.data() + from, '\n', n);
        if (lf != nullptr) {
            _lim = static_cast<size_t>(static_cast<const char*>(lf) - _buf.data()) + 1;
            return true;
        }
    }
}

// Position of the line feed that ends the line holding `from`, or _lim at the end of
// an input whose last line has none.
size_t CifScanner::LineEnd(size_t from) const {
    const void* lf = std::memchr(_buf.data() + from, '\n', _lim - from);
    return lf == nullptr ? _lim : static_cast<size_t>(static_cast<const char*>(lf) - _buf.data());
}

void CifScanner::SetToken(size_t from, size_t to) {
    const char* p = _buf.data() + from;
    size_t n = to - from;
    const void* nul = std::memchr(p, '\0', n);
    if (nul != nullptr) {
        n = static_cast<size_t>(static_cast<const char*>(nul) - p);
    }
    _token = std::string_view(p, n);
}

int CifScanner::Lex() {
    for (;;) {
        int token = _inTextField ? ScanTextFieldLine() : ScanToken();
        if (token != NO_TOKEN) {
            return token;
        }
    }
}

// One step outside a text field: returns a token code, or NO_TOKEN after white space,
// a comment, "stop_" or the opening line of a text field.
int CifScanner::ScanToken() {
    for (;;) {
        if (!FillLine()) {
            return ProcessEof();
        }
        if (!IsWhite(_buf[_at])) {
            break;
        }
        ProcessWhiteSpace();
    }
    const char* b = _buf.data();
    char c = b[_at];
    if (c == ';' && _bol && LineEnd(_at) < _lim) {
        return ProcessNone();
    }
    size_t rest = _lim - _at;
    switch (c) {
    case '#':
        ProcessComment();
        return NO_TOKEN;
    case '_':
        if (rest > 1 && !IsWhite(b[_at + 1])) {
            return ProcessUnderscore(WordEnd(_at));
        }
        break;
    case '\'':
    case '"': {
        size_t close = FindClosingQuote(c);
        if (close != 0) {
            return c == '\'' ? ProcessSQuotedStrings(close) : ProcessDQuotedStrings(close);
        }
        break;
    }
    case '.':
    case '?':
        if (rest == 1 || IsWhite(b[_at + 1])) {
            return c == '.' ? ProcessDot() : ProcessQuestion();
        }
        break;
    default:
        // The words the scanner acts on begin with distinct letters.
        switch (cif_words::LowerCase(c)) {
        case cif_words::DATA[0]:
            if (IsKeyword(b + _at, rest, cif_words::DATA)) {
                return ProcessData(WordEnd(_at));
            }
            break;
        case cif_words::LOOP[0]:
            if (IsWholeKeyword(b + _at, rest, cif_words::LOOP)) {
                return ProcessLoopScanner();
            }
            break;
        case cif_words::STOP[0]:
            if (IsWholeKeyword(b + _at, rest, cif_words::STOP)) {
                ProcessStop();
                return NO_TOKEN;
            }
            break;
        default:
            break;
        }
        break;
    }
    return ProcessBadStrings(WordEnd(_at));
}

// The closing quote of a quoted string that starts at the scan position: the first
// quote of its kind followed by white space on the same line, or 0 for none. When a
// line has none after some position, it has none after any later one either, which
// keeps a line full of unclosed quotes linear to scan.
size_t CifScanner::FindClosingQuote(char quote) {
    int kind = quote == '"' ? 1 : 0;
    if (_at > _quoteMissFrom[kind] && _at < _quoteMissTo[kind]) {
        return 0;
    }
    const char* b = _buf.data();
    for (size_t q = _at + 1; q < _lim && b[q] != '\n'; ++q) {
        if (b[q] == quote && q + 1 < _lim && IsWhite(b[q + 1])) {
            return q;
        }
    }
    _quoteMissFrom[kind] = _at;
    _quoteMissTo[kind] = LineEnd(_at);
    return 0;
}

// One line of an open text field: a line that starts with ";" closes the field,
// any other line joins it with its line end reduced to one line feed.
int CifScanner::ScanTextFieldLine() {
    if (!FillLine()) {
        return ProcessEof();
    }
    const char* b = _buf.data();
    if (b[_at] == ';') {
        CloseTextField();
        return TEXTFIELD;
    }
    size_t eol = LineEnd(_at);
    if (eol == _lim) {
        _textField.append(b + _at, eol - _at);
        _at = eol;
        _bol = false;
        return NO_TOKEN;
    }
    size_t end = (eol > _at && b[eol - 1] == '\r') ? eol - 1 : eol;
    _textField.append(b + _at, end - _at);
    _textField.push_back('\n');
    ++_lineNo;
    _at = eol + 1;
    _bol = true;
    return NO_TOKEN;
}

// Opening line of a text field: its text after the semicolon starts the value.
int CifScanner::ProcessNone() {
    const char* b = _buf.data();
    size_t eol = LineEnd(_at);
    size_t end = (b[eol - 1] == '\r' && eol - 1 > _at) ? eol - 1 : eol;
    _inTextField = 1;
    _textField.assign(b + _at + 1, end - _at - 1);
    _textField.push_back('\n');
    ++_lineNo;
    _at = eol + 1;
    _bol = true;
    return NO_TOKEN;
}

// The field closes at the semicolon that starts a line: its value is the gathered
// text without the final line feed. A closing line with nothing else on it is used
// up with its line end; any other text after the semicolon is scanned as tokens.
void CifScanner::CloseTextField() {
    _textField.pop_back();
    _inTextField = 0;
    ++_at;
    const char* b = _buf.data();
    size_t eol = LineEnd(_at);
    size_t i = _at;
    while (i < eol && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r')) {
        ++i;
    }
    if (i < eol) {
        _bol = false;
        return;
    }
    if (eol < _lim) {
        ++_lineNo;
        _at = eol + 1;
        _bol = true;
    } else {
        _at = eol;
        _bol = false;
    }
}

void CifScanner::ProcessWhiteSpace() {
    SkipWhite();
}

int CifScanner::ProcessData(size_t end) {
    SetWordToken(_at, end);
    _at = end;
    _bol = false;
    return DATA;
}

int CifScanner::ProcessLoopScanner() {
    _at += cif_words::LOOP.size();
    _bol = false;
    return LOOP;
}

void CifScanner::ProcessStop() {
    _at += cif_words::STOP.size();
    _bol = false;
}

int CifScanner::ProcessDot() {
    ++_at;
    _bol = false;
    return DOT;
}

int CifScanner::ProcessQuestion() {
    ++_at;
    _bol = false;
    return QUESTION;
}

void CifScanner::ProcessComment() {
    const char* b = _buf.data();
    size_t i = _at;
    while (i < _lim && b[i] != '\n' && b[i] != '\r') {
        ++i;
    }
    _at = i;
    _bol = false;
}

int CifScanner::ProcessUnderscore(size_t end) {
    SetWordToken(_at, end);
    _at = end;
    _bol = false;
    return ITEM;
}

int CifScanner::ProcessBadStrings(size_t end) {
    SetWordToken(_at, end);
    _at = end;
    _bol = false;
    return VALUE;
}

int CifScanner::QuotedString(size_t close) {
    _pos = static_cast<int>(close - _at);
    SetToken(_at + 1, close);
    _at = close + 1;
    _bol = false;
    return VALUE;
}

int CifScanner::ProcessSQuotedStrings(size_t close) {
    return QuotedString(close);
}

int CifScanner::ProcessDQuotedStrings(size_t close) {
    return QuotedString(close);
}

// End of the input: inside a text field the field is dropped, the log says where,
// and the parser gets token 1 (a syntax error); after that, and outside a field, 0.
int CifScanner::ProcessEof() {
    if (_inTextField) {
        _inTextField = 0;
        _textField.clear();
        if (_log.is_open()) {
            _log << "String is not not finish at line " << _lineNo << '\n';
        }
        return OPEN_FIELD;
    }
    return END;
}
