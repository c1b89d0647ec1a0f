// The lexical layer of the CIF reader: turns CIF text from a stream into item names,
// values, text fields, loop and data-block keywords, counting lines for the parse log.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

class CifScanner {
public:
    // Token codes handed to the parser.
    static constexpr int END = 0;         // end of the input outside a text field
    static constexpr int OPEN_FIELD = 1;  // end of the input inside a text field
    static constexpr int ITEM = 258;      // item name, leading underscore included
    static constexpr int VALUE = 259;     // bare or quoted value (quotes removed)
    static constexpr int TEXTFIELD = 260; // a complete semicolon-delimited text field
    static constexpr int LOOP = 261;
    static constexpr int DATA = 262; // data block heading, "data_" included
    static constexpr int DOT = 263;
    static constexpr int QUESTION = 264;

    CifScanner();
    CifScanner(const CifScanner&) = delete;
    CifScanner& operator=(const CifScanner&) = delete;
    virtual ~CifScanner();

    virtual int yylex() { return 0; }

    // Opens (truncating) the parse log; a file that cannot be opened loses the lines.
    void OpenLog(const char* name, int verbose);
    void Clear();
    void Reset();

    // Binds the scanner to a new input; the next token starts a line.
    void Restart(FILE* in);
    // Scans on and returns the next token code.
    int Lex();
    // The same, with the commonest tokens decided inline, and a run of values handed to
    // a sink: for the reader's own loops (defined in the reader's sources,
    // tables/CifScanFast.h).
    inline int NextToken();
    template <class Sink>
    inline int TakeValues(Sink& sink);

    // Text of the last ITEM, VALUE or DATA token: valid until the next Lex call. It ends
    // at a NUL byte of the input, as a C string would.
    std::string_view TokenText() const { return _token; }
    // The value of the last TEXTFIELD token.
    const std::string& TextField() const { return _textField; }
    int LineNo() const { return _lineNo; }

protected:
    // One handler per token rule; each returns a token code, or 0 for no token.
    int ProcessNone();
    void ProcessWhiteSpace();
    int ProcessData(size_t end);
    int ProcessLoopScanner();
    void ProcessStop();
    int ProcessDot();
    int ProcessQuestion();
    void ProcessComment();
    int ProcessUnderscore(size_t end);
    int ProcessBadStrings(size_t end);
    int ProcessSQuotedStrings(size_t close);
    int ProcessDQuotedStrings(size_t close);
    int ProcessEof();

    std::string _textField;
    int _inTextField = 0;
    int _pos = 0;
    std::ofstream _log;
    int _logVerbose = 0;
    int _lineNo = 1;

private:
    static constexpr int NO_TOKEN = -1; // a match that hands nothing to the parser

    // Makes sure a whole line (or the last bytes of the input) lies at the scan
    // position; false when the input is used up.
    bool FillLine() { return _at < _lim || Refill(); }
    bool Refill();
    size_t LineEnd(size_t from) const;
    inline bool SkipWhite();
    inline size_t WordEnd(size_t from);
    int ScanToken();
    int ScanTextFieldLine();
    void CloseTextField();
    int QuotedString(size_t close);
    size_t FindClosingQuote(char quote);
    void ForgetQuoteMisses() {
        _quoteMissFrom[0] = _quoteMissFrom[1] = _quoteMissTo[0] = _quoteMissTo[1] = 0;
    }
    void SetToken(size_t from, size_t to);
    inline void SetWordToken(size_t from, size_t to);

    FILE* _in = nullptr;
    // Input bytes [0, _fill); whole lines end at _lim. Sixteen bytes more are always
    // allocated, so sixteen bytes can be looked at from any position before _lim.
    std::vector<char> _buf;
    size_t _at = 0;  // next byte to scan
    size_t _lim = 0; // just past the last complete line (or the data end at EOF)
    size_t _fill = 0;
    size_t _wordNul = 0; // first NUL byte of the last word, or its end
    bool _eof = false;
    bool _bol = true;              // the next token starts a line
    size_t _quoteMissFrom[2] = {}; // per quote kind: no closing quote after this
    size_t _quoteMissTo[2] = {};   // position up to this line end
    std::string_view _token;
};
