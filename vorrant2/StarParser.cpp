// The STAR parser: an LR driver over the grammar's automaton (StarGrammar.h) with the yacc
// error recovery, the tree-building actions of the 44 rules, the header bookkeeping shared with
// the scanner, the two layout warnings, and the closing and judging of a parse.
#include "StarParser.h"

#include "StarErrReport.h"
#include "StarGrammar.h"
#include "StarScanFast.h"
#include "StarScanner.h"
#include "vorrant2.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

StarFileNode* AST = nullptr;
GlobalBlockNode* previousGlobalBlock = nullptr;
int yacc_cur_nest = 0;
std::string loop_first_tagnames[kMaxLoopNest + 1];
int rowsThisLoopSoFar = 0;
int prevRowLineNum = 0;
bool already_had_row_count_error_this_loop = false;
std::vector<std::string> g_tags_to_disable_row_counting = {
    "_Residue_seq_code", "_Residue_author_seq_code", "_Residue_label"};
bool star_warning_check = true;
bool one_row_count_error_per_loop_only = true;

using namespace star_grammar;

namespace {

constexpr int kEmpty = -2; // no look-ahead token read
constexpr int kErrorSymbol = 256;
constexpr size_t kInitialStack = 200;
constexpr size_t kMaxStack = 10000;

// ---- fixed texts ----

struct Message {
    StarErrID id;
    const char* text;
};

constexpr Message kMessages[] = {
    {EXP_GLOBAL_OR_DATA, "Expected a global_ or data_ block."},
    {EXP_DATANODE,
     "In a data block, encountered something that was not a tag/value, loop, or saveframe."},
    {EXP_ITEM_OR_LOOP, "Encountered something that was not a loop_ or tag/value."},
};

constexpr const char* kRunawayText =
    "Possible runaway value from line %d:\n\t(This suspicion is due to the '%s' on line %d.)";
constexpr const char* kMisalignedText =
    "The number of values in a row of text does not match the number of column names in the "
    "header.\nThis can either be because the number of column names in the header is wrong or "
    "because the number of values in the table is wrong. <i><p>%s</p></i><br/>\n%s";
constexpr const char* kEarlyRowsText =
    "Because this error was detected in the first one or two rows of data, it is most likely due "
    "to the loop header being wrong rather than the loop data being wrong. ";
constexpr const char* kFirstOnlyText =
    "(Only the first such error is reported for a table, to avoid a flood of messages.)";
// The keywords whose lower-case spelling inside a text field suggests a runaway value, in the
// order they are looked for.
constexpr std::string_view kRunawayKeywords[] = {star_words::kStop, star_words::kLoop,
                                                 star_words::kSave, star_words::kData};

// Grammar locations reported with a message completed while the printing flag is set.
constexpr int kLocBlockError = 266, kLocBlockContentAfter = 333, kLocBlockContentStart = 346,
              kLocRunaway = 510, kLocFrameContentAfter = 581, kLocFrameContentStart = 594,
              kLocMisaligned = 823;

struct TokenName {
    int code;
    const char* name;
};

constexpr TokenName kTokenNames[] = {
    {END_OF_INPUT, "$end"},
    {LOOP, "LOOP"},
    {STOP, "STOP"},
    {DATA_NAME, "DATA_NAME"},
    {DATA_HEADING, "DATA_HEADING"},
    {GLOBAL_HEADING, "GLOBAL_HEADING"},
    {SAVE_HEADING, "SAVE_HEADING"},
    {SAVE_END, "SAVE_END"},
    {NON_QUOTED_TEXT_STRING, "NON_QUOTED_TEXT_STRING"},
    {DOUBLE_QUOTED_TEXT_STRING, "DOUBLE_QUOTED_TEXT_STRING"},
    {SINGLE_QUOTED_TEXT_STRING, "SINGLE_QUOTED_TEXT_STRING"},
    {SEMICOLON_BOUNDED_TEXT_STRING, "SEMICOLON_BOUNDED_TEXT_STRING"},
    {FRAME_CODE, "FRAME_CODE"},
    {FAKE_TOKEN_ROW_END, "FAKE_TOKEN_ROW_END"},
    {FAKE_TOKEN_SUBROW_EXISTS, "FAKE_TOKEN_SUBROW_EXISTS"},
    {SKIPPED_TEXT_BLOCK, "SKIPPED_TEXT_BLOCK"},
};

const char* tokenName(int code) {
    for (const TokenName& t : kTokenNames)
        if (t.code == code)
            return t.name;
    return "$undefined";
}

// ---- dense lookup over the automaton ----

constexpr int kTokenSlots = 16; // $end and the codes 258..272

constexpr int tokenSlot(int code) {
    return code == END_OF_INPUT ? 0 : code - 257;
}

// Per state and token the index of its action plus one (0: none); per state and nonterminal the
// goto target. Built at compile time from the grammar's lists.
struct Automaton {
    std::array<std::array<uint8_t, kTokenSlots>, kStateCount> action{};
    std::array<std::array<uint8_t, kNonterminals>, kStateCount> go{};

    constexpr Automaton() {
        for (int s = 0; s < kStateCount; ++s)
            for (int a = 0; a < kStates[s].actionCount; ++a) {
                int index = kStates[s].firstAction + a;
                action[s][tokenSlot(kActions[index].token)] = static_cast<uint8_t>(index + 1);
            }
        for (const GotoEntry& g : kGotos)
            go[g.state][g.symbol] = g.target;
    }

    constexpr const ParseAction* find(int state, int token) const {
        int index = action[state][tokenSlot(token)];
        return index ? &kActions[index - 1] : nullptr;
    }
};

constexpr Automaton kAutomaton;

// The state that does nothing but reduce by `rule` (no token needed).
constexpr int stateReducing(int rule) {
    for (int s = 0; s < kStateCount; ++s)
        if (kStates[s].actionCount == 0 && kStates[s].defaultRule == rule)
            return s;
    return -1;
}

// After a value inside a loop table: continuing a row, or starting one.
constexpr int kExtendRowState = stateReducing(43);
constexpr int kStartRowState = stateReducing(44);
static_assert(kExtendRowState >= 0 && kStartRowState >= 0);

constexpr bool isValueToken(int code) {
    return code >= NON_QUOTED_TEXT_STRING && code <= FRAME_CODE;
}

// ---- parsed values ----

} // namespace

// The values of the text are made and dropped one after the other (a loop row keeps only their
// texts), so the parser reuses its value nodes within a parse. They never leave the parser.
class ParsedValues {
public:
    DVNWithPos* make(std::string&& text, DataValueNode::ValType type, bool fromCString,
                     const TokenType& at) {
        DVNWithPos* v;
        if (spare.empty()) {
            v = new DVNWithPos(std::string(), DataValueNode::NON);
        } else {
            v = spare.back();
            spare.pop_back();
        }
        v->restart(std::move(text), type, fromCString);
        v->setLineNum(at.lineNum);
        v->setColNum(at.colNum);
        return v;
    }
    void release(DVNWithPos* v) {
        if (v)
            spare.push_back(v);
    }
    // A token's text without the delimiters of its type, as the value constructors keep it.
    static std::string_view stripped(std::string_view token, DataValueNode::ValType type,
                                     bool fromCString) {
        std::string_view text = token;
        if (fromCString)
            text = text.substr(0, text.find('\0'));
        return DataValueNode::strippedText(text, type, fromCString);
    }
    // Appends a parsed value to a row that belongs to no loop yet.
    static void append(LoopRowNode* row, DataValueNode::ValType type, std::string_view text) {
        row->appendSlot(static_cast<char>(type), text);
    }
    // The value storage of a row that belongs to no loop yet, for the parser's scan of
    // plain values, which appends to it as append does.
    static RowBytes& bytesOf(LoopRowNode* row) { return row->myVal; }
    static auto& startsOf(LoopRowNode* row) { return row->myStarts; }
    void clear() {
        for (DVNWithPos* v : spare)
            delete v;
        spare.clear();
    }

private:
    std::vector<DVNWithPos*> spare;
};

namespace {

ParsedValues& parsedValues() {
    static ParsedValues& pool = *new ParsedValues;
    return pool;
}

// ---- the parse stack ----

// A stack entry: its state, the symbol it holds (a token code, the error token, or 1000 plus a
// nonterminal) and the symbol's value.
struct Entry {
    int state;
    int symbol;
    YYSTYPE value;
    // A token's text, in the scanner's copy of the input, which lasts as long as the parse.
    std::string_view text;
};

constexpr int kNonterminalBase = 1000;

// The parse stack: starts with room for 200 entries and doubles when full.
class ParseStack {
public:
    ParseStack() : entries(new Entry[kInitialStack]), capacity(kInitialStack) {}
    void push(const Entry& e) {
        if (count == capacity)
            grow();
        entries[count++] = e;
    }
    void pop_back() { --count; }
    Entry& back() { return entries[count - 1]; }
    Entry& operator[](size_t i) { return entries[i]; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }

private:
    void grow() {
        std::unique_ptr<Entry[]> bigger(new Entry[capacity * 2]);
        std::copy(entries.get(), entries.get() + count, bigger.get());
        entries = std::move(bigger);
        capacity *= 2;
    }
    std::unique_ptr<Entry[]> entries;
    size_t capacity;
    size_t count = 0;
};

template <class T>
void deleteListAndNodes(ASTlist<T>* list) {
    if (!list)
        return;
    for (T node : *list)
        delete node;
    delete list;
}

// Frees what a discarded stack entry holds; the parts of the tree it held are not kept.
void destroyValue(int symbol, YYSTYPE& v) {
    if (symbol < kNonterminalBase) {
        if (symbol != kErrorSymbol && symbol > 0)
            star_release_token_text(v.TOKENval.strVal);
        return;
    }
    switch (static_cast<Nonterminal>(symbol - kNonterminalBase)) {
    case NT_starList:
        deleteListAndNodes(v.starListVal);
        break;
    case NT_block:
    case NT_globalBlock:
    case NT_dataBlock:
        delete v.blockVal;
        break;
    case NT_dataBlockList:
    case NT_saveFrameList:
        deleteListAndNodes(v.dataNodeListVal);
        break;
    case NT_globalHeading:
        delete v.globalHeadingVal;
        break;
    case NT_dataHeading:
        delete v.dataHeadingVal;
        break;
    case NT_saveHeading:
        delete v.saveHeadingVal;
        break;
    case NT_data:
    case NT_save:
        delete v.dataNodeVal;
        break;
    case NT_dataItem:
        delete v.dataItemVal;
        break;
    case NT_saveFrame:
        delete v.saveFrameVal;
        break;
    case NT_dataLoop:
        delete v.dataLoopVal;
        break;
    case NT_dataValue:
        parsedValues().release(v.dataValueVal);
        break;
    case NT_dataLoopDefList:
        delete v.dataLoopDefListVal;
        break;
    case NT_loopDefList:
        delete v.loopDefListVal;
        break;
    case NT_dataLoopTable:
        delete v.dataLoopTableVal;
        break;
    case NT_dataLoopRow:
    case NT_simpleDataLoopRow:
        delete v.loopRowVal;
        break;
    default:
        break;
    }
}

class Parser {
public:
    int run();

private:
    // engine
    void push(int state, int symbol, const YYSTYPE& value, std::string_view text = {});
    void reduce(int rule);
    void reportSyntaxError(int state);
    void dropLookahead();
    void discardAll();
    YYSTYPE& rhs(int rule, int n) {
        return stack[stack.size() - kRules[rule].length + n - 1].value;
    }
    const TokenType& tok(int rule, int n) { return rhs(rule, n).TOKENval; }
    std::string_view tokText(int rule, int n) {
        return stack[stack.size() - kRules[rule].length + n - 1].text;
    }

    // actions
    YYSTYPE act(int rule);
    DVNWithPos* valueFromToken(int tokenCode, const TokenType& t, std::string_view text);
    LoopRowNode* extendRow(LoopRowNode* row, int line, DataValueNode::ValType type,
                           std::string_view text);
    LoopRowNode* startRow(int line, int col, DataValueNode::ValType type, std::string_view text);
    void takeLoopValue(int state, int target);
    void takeRowValues();
    void takePlainRowValues(LoopRowNode* row, int rowLine);
    void readLookahead();
    void shiftLookahead(int state);
    void completeEntry(StarErrID id, int location);
    void endRecovery(StarErrID id, int location);
    bool headerBookkeeping(LoopNameListNode* level);
    void loopReset();
    void runawayCheck(int closingLine, std::string_view token);
    void rowWarningCheck(int firstValueLine);
    void checkLoopShape(DataLoopNameListNode* names, LoopTableNode* table, const TokenType& at);
    StarFileNode* buildRoot(ASTlist<BlockNode*>* blocks);
    void closeParse();

    ParseStack stack;
    int yychar = kEmpty;
    // The look-ahead token: its value as yylex would give it, but without its text, which is
    // made a heap string only when the token goes onto the stack (a loop value never does).
    YYSTYPE lookahead{};
    StarToken lookToken;
    int yyerrstatus = 0;
    int result = 0;
    bool tooDeepReported = false;
};

void Parser::push(int state, int symbol, const YYSTYPE& value, std::string_view text) {
    stack.push(Entry{state, symbol, value, text});
}

void Parser::readLookahead() {
    yychar = star_scan(lookToken);
    if (lookToken.positioned) {
        lookahead.TOKENval.lineNum = lookToken.line;
        lookahead.TOKENval.colNum = lookToken.col;
    }
    lookahead.TOKENval.strVal = nullptr;
}

// The look-ahead goes onto the stack with its text, which the rules that use it copy into
// their nodes.
void Parser::shiftLookahead(int state) {
    push(state, yychar, lookahead, lookToken.withText ? lookToken.text : std::string_view());
    yychar = kEmpty;
}

void Parser::dropLookahead() {
    if (yychar > 0)
        star_release_token_text(lookahead.TOKENval.strVal);
    yychar = kEmpty;
}

void Parser::discardAll() {
    dropLookahead();
    while (!stack.empty()) {
        destroyValue(stack.back().symbol, stack.back().value);
        stack.pop_back();
    }
}

// "syntax error, unexpected X", with the tokens the state accepts when there are at most four.
void Parser::reportSyntaxError(int state) {
    std::string msg = "syntax error, unexpected ";
    msg += tokenName(yychar);
    std::vector<int> expected;
    for (int slot = 0; slot < kTokenSlots; ++slot)
        if (int index = kAutomaton.action[state][slot])
            expected.push_back(kActions[index - 1].token);
    if (!expected.empty() && expected.size() <= 4) {
        for (size_t i = 0; i < expected.size(); ++i) {
            msg += i == 0 ? ", expecting " : " or ";
            msg += tokenName(expected[i]);
        }
    }
    yyerror(msg.c_str());
}

int Parser::run() {
    push(0, -1, YYSTYPE{});
    for (;;) {
        if (stack.size() > kMaxStack) {
            yyerror("memory exhausted");
            discardAll();
            return 2;
        }
        int state = stack.back().state;
        const ParseState& st = kStates[state];
        if (st.actionCount == 0 && st.defaultRule != 0) {
            reduce(st.defaultRule);
            continue;
        }
        if (yychar == kEmpty)
            readLookahead();
        const ParseAction* a = kAutomaton.find(state, yychar);
        if (a && a->kind == Shift && yyerrstatus == 0 && isValueToken(yychar)) {
            int target = kAutomaton.go[state][NT_dataValue];
            if (target == kExtendRowState || target == kStartRowState) {
                takeLoopValue(state, target);
                takeRowValues();
                continue;
            }
        }
        if (a && a->kind == Shift) {
            if (yyerrstatus > 0)
                --yyerrstatus;
            shiftLookahead(a->target);
            continue;
        }
        if (a && a->kind == Accept) {
            discardAll();
            return result;
        }
        int rule = a ? a->target : st.defaultRule;
        if (rule != 0) {
            reduce(rule);
            continue;
        }
        // A token this state cannot take: report it (unless recovering), then resume.
        if (yyerrstatus == 0)
            reportSyntaxError(state);
        if (yyerrstatus == 3) {
            if (yychar == END_OF_INPUT) {
                discardAll();
                return 1;
            }
            dropLookahead();
        }
        yyerrstatus = 3;
        while (kStates[stack.back().state].errorShift < 0) {
            if (stack.size() == 1) {
                discardAll();
                return 1;
            }
            destroyValue(stack.back().symbol, stack.back().value);
            stack.pop_back();
        }
        push(kStates[stack.back().state].errorShift, kErrorSymbol, YYSTYPE{});
    }
}

void Parser::reduce(int rule) {
    const GrammarRule& r = kRules[rule];
    YYSTYPE value = act(rule);
    for (int i = 0; i < r.length; ++i) {
        Entry& e = stack.back();
        // Token texts go back after use (the parser's own tokens carry none).
        if (e.symbol > 0 && e.symbol < kNonterminalBase && e.symbol != kErrorSymbol &&
            e.value.TOKENval.strVal)
            star_release_token_text(e.value.TOKENval.strVal);
        stack.pop_back();
    }
    int next = kAutomaton.go[stack.back().state][r.lhs];
    push(next, kNonterminalBase + r.lhs, value);
}

// ---- actions ----

void Parser::completeEntry(StarErrID id, int location) {
    const char* text = "";
    for (const Message& m : kMessages)
        if (m.id == id)
            text = m.text;
    std::string msg = text;
    if (err_is_printing)
        msg += " (star.y:" + std::to_string(location) + ")";
    finish_err_msg(id, msg.c_str());
}

// The error rules complete their entry, drop the look-ahead and end the recovery.
void Parser::endRecovery(StarErrID id, int location) {
    completeEntry(id, location);
    dropLookahead();
    yyerrstatus = 0;
}

template <class N>
N* placed(N* node, int line, int col) {
    node->setLineNum(line);
    node->setColNum(col);
    return node;
}

template <class N>
N* placedLike(N* node, const ASTnode* like) {
    return placed(node, like->getLineNum(), like->getColNum());
}

// Counts a header level; false for a level beyond the deepest allowed, which the tree does not
// take: a refused header then costs time in proportion to its text, not to its depth.
bool Parser::headerBookkeeping(LoopNameListNode* level) {
    if (yacc_cur_nest >= kMaxLoopNest) {
        if (!tooDeepReported)
            star_record_problem(STAR_UNKNOWN_ERR, line_num, col_num, level->myName(),
                                "Loop nested more than " + std::to_string(kMaxLoopNest) +
                                    " levels deep.");
        tooDeepReported = true;
        return false;
    }
    loop_sizes[yacc_cur_nest] = static_cast<int>(level->size());
    loop_first_tagnames[yacc_cur_nest] = level->myName();
    ++yacc_cur_nest;
    already_had_row_count_error_this_loop = false;
    return true;
}

void Parser::loopReset() {
    yacc_cur_nest = 0;
    cur_nest = 0;
    cur_val = 0;
    rowsThisLoopSoFar = 0;
    star_clear_loop_sizes();
    for (std::string& s : loop_first_tagnames)
        s.clear();
    tooDeepReported = false;
}

// A text field that holds a keyword may have swallowed the text after a missing semicolon.
void Parser::runawayCheck(int closingLine, std::string_view token) {
    std::string_view keyword;
    size_t at = std::string_view::npos;
    for (std::string_view k : kRunawayKeywords) {
        at = token.find(k);
        if (at != std::string_view::npos) {
            keyword = k;
            break;
        }
    }
    if (keyword.empty() || !star_warning_check)
        return;
    int firstLine = closingLine - static_cast<int>(std::count(token.begin(), token.end(), '\n'));
    int keywordLine =
        firstLine + static_cast<int>(std::count(token.begin(), token.begin() + at, '\n'));
    char msg[2048];
    std::snprintf(msg, sizeof msg, kRunawayText, firstLine, std::string(keyword).c_str(), keywordLine);
    yyerror("WARNING");
    std::string full = msg;
    if (err_is_printing)
        full += " (star.y:" + std::to_string(kLocRunaway) + ")";
    finish_err_msg(WARN_KEYWORD_IN_VALUE, full.c_str());
}

// A row that starts on the line where the previous row's values ended does not fit its header.
void Parser::rowWarningCheck(int firstValueLine) {
    if (firstValueLine != prevRowLineNum || !star_warning_check)
        return;
    int level = std::clamp(cur_nest, 0, kMaxLoopNest);
    const std::string& firstTag = loop_first_tagnames[level];
    if (std::find(g_tags_to_disable_row_counting.begin(), g_tags_to_disable_row_counting.end(),
                  firstTag) != g_tags_to_disable_row_counting.end())
        return;
    if (already_had_row_count_error_this_loop && one_row_count_error_per_loop_only)
        return;
    char msg[2048];
    std::snprintf(msg, sizeof msg, kMisalignedText, rowsThisLoopSoFar <= 2 ? kEarlyRowsText : "",
                  one_row_count_error_per_loop_only ? kFirstOnlyText : "");
    yyerror("");
    std::string full = msg;
    if (err_is_printing)
        full += " (star.y:" + std::to_string(kLocMisaligned) + ")";
    finish_err_msg(WARN_LOOP_VALUES_MISALIGNED, full.c_str());
    already_had_row_count_error_this_loop = true;
}

// Rows can only miss their header through the artificial tokens written into the text; such a
// loop is reported instead of losing rows silently.
bool tableFits(LoopTableNode* table, DataLoopNameListNode* names, size_t depth) {
    for (LoopRowNode* row : *table) {
        if (depth >= names->size() || row->size() != (*names)[depth]->size())
            return false;
        if (row->myLoop() && !tableFits(row->myLoop(), names, depth + 1))
            return false;
    }
    return true;
}

void Parser::checkLoopShape(DataLoopNameListNode* names, LoopTableNode* table,
                            const TokenType& at) {
    if (!tableFits(table, names, 0))
        star_record_problem(STAR_UNKNOWN_ERR, at.lineNum, at.colNum, "loop_",
                            "The rows of this loop do not fit the tag names of its header.");
}

StarFileNode* Parser::buildRoot(ASTlist<BlockNode*>* blocks) {
    auto* root = new StarFileNode(new StarListNode(blocks));
    placed(root, line_num, col_num);
    root->setSkipTexts(g_skipTexts, g_skipTextLineNums);
    return root;
}

void Parser::closeParse() {
    previousGlobalBlock = nullptr;
    in_loop_header = 0;
    cur_nest = 0;
    yacc_cur_nest = 0;
    cur_val = 0;
    rowsThisLoopSoFar = 0;
    line_num = 1;
    col_num = 1;
    star_clear_loop_sizes();
    for (std::string& s : loop_first_tagnames)
        s.clear();
    result = star_judge_report() ? 1 : 0;
}

constexpr DataValueNode::ValType kValueTypes[] = {DataValueNode::NON, DataValueNode::DOUBLE,
                                                  DataValueNode::SINGLE, DataValueNode::SEMICOLON,
                                                  DataValueNode::FRAMECODE};

DataValueNode::ValType typeOfValueToken(int tokenCode) {
    return kValueTypes[tokenCode - NON_QUOTED_TEXT_STRING];
}

// Rules 20 to 24: a positioned value of the token's delimiter type; a text field is taken as a
// C string and checked for a runaway value.
DVNWithPos* Parser::valueFromToken(int tokenCode, const TokenType& t, std::string_view text) {
    if (tokenCode == SEMICOLON_BOUNDED_TEXT_STRING) {
        DVNWithPos* v = parsedValues().make(std::string(text), DataValueNode::SEMICOLON, true, t);
        runawayCheck(t.lineNum, text);
        return v;
    }
    return parsedValues().make(std::string(text), typeOfValueToken(tokenCode), false, t);
}

// Rule 43: a further value of a row; two values on one line make the row tabular.
LoopRowNode* Parser::extendRow(LoopRowNode* row, int line, DataValueNode::ValType type,
                               std::string_view text) {
    if (row->getLineNum() == line)
        row->setTabFlag(true);
    prevRowLineNum = line;
    ParsedValues::append(row, type, text);
    return row;
}

// Rule 44: the first value of a row, with room for the values its level has.
LoopRowNode* Parser::startRow(int line, int col, DataValueNode::ValType type,
                              std::string_view text) {
    rowWarningCheck(line);
    int expected = loop_sizes[std::clamp(cur_nest, 0, kMaxLoopNest)];
    auto* row = placed(new LoopRowNode(false, std::min(expected, 256)), line, col);
    ParsedValues::append(row, type, text);
    return row;
}

// A value token read inside a loop table: the shift, the reduction to a value and the
// reduction to a row, done at once. The stack and the tree end as the three steps would leave
// them; the value goes into its row without a value node of its own, or a heap string.
void Parser::takeLoopValue(int state, int target) {
    const StarToken& t = lookToken;
    int code = yychar;
    yychar = kEmpty;
    bool textField = code == SEMICOLON_BOUNDED_TEXT_STRING;
    DataValueNode::ValType type = typeOfValueToken(code);
    std::string_view text = ParsedValues::stripped(t.text, type, textField);
    if (textField)
        runawayCheck(t.line, t.text);
    if (target == kExtendRowState) {
        Entry& top = stack.back();
        extendRow(top.value.loopRowVal, t.line, type, text);
    } else {
        YYSTYPE row{};
        row.loopRowVal = startRow(t.line, t.col, type, text);
        push(kAutomaton.go[state][NT_simpleDataLoopRow], kNonterminalBase + NT_simpleDataLoopRow,
             row);
    }
}

// The values after the first of a row, as long as they come: each is the shift and the two
// reductions of takeLoopValue in the row's own state, which they leave as it was.
void Parser::takeRowValues() {
    const int rowState = stack.back().state;
    if (kAutomaton.go[rowState][NT_dataValue] != kExtendRowState)
        return;
    LoopRowNode* row = stack.back().value.loopRowVal;
    // The row is the parser's own, a LoopRowNode and nothing derived from it.
    const int rowLine = row->LoopRowNode::getLineNum();
    const ParseAction* plain = kAutomaton.find(rowState, NON_QUOTED_TEXT_STRING);
    const bool plainExtends = plain && plain->kind == Shift;
    for (;;) {
        if (plainExtends && yyerrstatus == 0)
            takePlainRowValues(row, rowLine);
        readLookahead();
        if (!isValueToken(yychar) || yyerrstatus != 0)
            return;
        const ParseAction* a = kAutomaton.find(rowState, yychar);
        if (!a || a->kind != Shift)
            return;
        const StarToken& t = lookToken;
        int code = yychar;
        yychar = kEmpty;
        // extendRow, with the row's line read once.
        if (t.line == rowLine && !row->getTabFlag())
            row->setTabFlag(true);
        prevRowLineNum = t.line;
        if (code == NON_QUOTED_TEXT_STRING) {
            ParsedValues::append(row, DataValueNode::NON, t.text);
            continue;
        }
        bool textField = code == SEMICOLON_BOUNDED_TEXT_STRING;
        DataValueNode::ValType type = typeOfValueToken(code);
        std::string_view text = ParsedValues::stripped(t.text, type, textField);
        if (textField)
            runawayCheck(t.line, t.text);
        ParsedValues::append(row, type, text);
    }
}

// Plain values of the row that do not complete it, scanned here with the scan position in
// registers: each is what star_scan would make of it, taken as takeRowValues takes it. The
// scan stops before anything else, and before the value that completes the row (which
// star_scan reads, as the row end it brings is its business). Each value goes into the row
// as ParsedValues::append puts it, with the row's storage held in registers meanwhile.
void Parser::takePlainRowValues(LoopRowNode* row, int rowLine) {
    using namespace star_scan_detail;
    Scanner& s = *theScanner;
    if (!s.loaded || !s.pending.empty() || subrow_pending || cur_nest < 0 ||
        cur_nest >= kMaxLoopNest)
        return;
    const int rowSize = loop_sizes[cur_nest];
    const char* const start = s.input.data() + s.pos;
    const char* const stop = s.input.data() + s.end;
    const char* p = start;
    int line = line_num, val = cur_val;
    // The column is colBase plus the bytes after colFrom; a line end restarts it at 1.
    int colBase = col_num;
    const char* colFrom = p;
    // Where the last line end taken ended: the scan is at a line start when it stands there.
    const char* lineStart = s.atLineStart ? p : nullptr;
    // The row's line and the line of the last value are settled when a line is left: values
    // were taken on it when the count moved since it began.
    bool onRowLine = false;
    int lastValueLine = 0;
    int valAtLineStart = val;
    const int lastVal = rowSize - 1;
    RowBytes::Appender out(ParsedValues::bytesOf(row));
    auto& starts = ParsedValues::startsOf(row);
    for (;;) {
        for (;;) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == ' ' || c == '\t') {
                // Most values stand one blank apart: only a longer gap is searched for its end.
                if (p[1] != ' ' && p[1] != '\t')
                    ++p;
                else
                    p = firstMarkedIn<unblankBits>(p + 2, stop);
            } else if (c == '\n' && p < stop && p[1] != ';') {
                if (val != valAtLineStart) {
                    lastValueLine = line;
                    onRowLine |= line == rowLine;
                    valAtLineStart = val;
                }
                ++line;
                ++p;
                colBase = 1;
                colFrom = lineStart = p;
            } else {
                break;
            }
        }
        if (p >= stop || val >= lastVal)
            break;
        unsigned char c = static_cast<unsigned char>(*p);
        bool plain = kPlainStarts.plain[c];
        if (!plain && !star_words::kFirstLetters.of[c])
            break;
        const char* wordStop = firstMarkedIn<lowBits>(p + 1, stop);
        size_t n = static_cast<size_t>(wordStop - p);
        if (!star_token_fits(n) || (!plain && keywordCode(std::string_view(p, n)) != 0))
            break;
        ++val;
        // As LoopRowNode::appendSlot: a value that would take the row to 2^32 bytes is not
        // kept.
        const uint32_t at = out.size();
        if (out.appendPadded(static_cast<char>(DataValueNode::NON), p, n))
            starts.push_back(at);
        p = wordStop;
    }
    out.finish();
    if (val != valAtLineStart) {
        lastValueLine = line;
        onRowLine |= line == rowLine;
    }
    const bool took = val != cur_val;
    if (onRowLine && !row->getTabFlag())
        row->setTabFlag(true);
    if (took) {
        prevRowLineNum = lastValueLine;
        in_loop_header = 0;
    }
    s.pos = static_cast<size_t>(p - s.input.data());
    s.atLineStart = p == lineStart;
    line_num = line;
    col_num = colBase + static_cast<int>(p - colFrom);
    cur_val = val;
}

YYSTYPE Parser::act(int rule) {
    YYSTYPE v{};
    switch (rule) {
    case 2: // starFile: starList
        AST = buildRoot(rhs(rule, 1).starListVal);
        closeParse();
        break;
    case 3: // starList: starList block
        v.starListVal = rhs(rule, 1).starListVal;
        if (BlockNode* b = rhs(rule, 2).blockVal)
            v.starListVal->AddToEnd(b);
        break;
    case 4: // starList: (empty)
        v.starListVal = new ASTlist<BlockNode*>;
        break;
    case 5: // block: globalBlock
    case 6: // block: dataBlock
        v.blockVal = rhs(rule, 1).blockVal;
        break;
    case 7: // block: error
        v.blockVal = nullptr;
        endRecovery(EXP_GLOBAL_OR_DATA, kLocBlockError);
        break;
    case 8: { // globalBlock: globalHeading dataBlockList
        GlobalHeadingNode* heading = rhs(rule, 1).globalHeadingVal;
        ASTlist<DataNode*>* contents = rhs(rule, 2).dataNodeListVal;
        if (previousGlobalBlock) {
            previousGlobalBlock->GiveMyDataList()->AddToEnd(*contents);
            delete contents;
            delete heading;
            v.blockVal = nullptr;
        } else {
            previousGlobalBlock =
                placedLike(new GlobalBlockNode(heading, new DataListNode(contents)), heading);
            v.blockVal = previousGlobalBlock;
        }
        break;
    }
    case 9: { // dataBlock: dataHeading dataBlockList
        DataHeadingNode* heading = rhs(rule, 1).dataHeadingVal;
        v.blockVal = placedLike(
            new DataBlockNode(heading, new DataListNode(rhs(rule, 2).dataNodeListVal)), heading);
        break;
    }
    case 10: // dataBlockList: dataBlockList data
    case 28: // saveFrameList: saveFrameList save
        v.dataNodeListVal = rhs(rule, 1).dataNodeListVal;
        if (DataNode* d = rhs(rule, 2).dataNodeVal)
            v.dataNodeListVal->AddToEnd(d);
        break;
    case 11: // dataBlockList: data
    case 31: // saveFrameList: save
        v.dataNodeListVal = new ASTlist<DataNode*>;
        if (DataNode* d = rhs(rule, 1).dataNodeVal)
            v.dataNodeListVal->AddToEnd(d);
        break;
    case 12: // dataBlockList: dataBlockList error data
    case 29: // saveFrameList: saveFrameList error save
        v.dataNodeListVal = rhs(rule, 1).dataNodeListVal;
        if (DataNode* d = rhs(rule, 3).dataNodeVal)
            v.dataNodeListVal->AddToEnd(d);
        if (rule == 12)
            endRecovery(EXP_DATANODE, kLocBlockContentAfter);
        else
            endRecovery(EXP_ITEM_OR_LOOP, kLocFrameContentAfter);
        break;
    case 13: // dataBlockList: error data
    case 30: // saveFrameList: error save
        v.dataNodeListVal = new ASTlist<DataNode*>;
        if (DataNode* d = rhs(rule, 2).dataNodeVal)
            v.dataNodeListVal->AddToEnd(d);
        if (rule == 13)
            endRecovery(EXP_DATANODE, kLocBlockContentStart);
        else
            endRecovery(EXP_ITEM_OR_LOOP, kLocFrameContentStart);
        break;
    case 14: // globalHeading: GLOBAL_HEADING
        v.globalHeadingVal = placed(new GlobalHeadingNode(std::string(tokText(rule, 1))),
                                    tok(rule, 1).lineNum, tok(rule, 1).colNum);
        break;
    case 15: // dataHeading: DATA_HEADING
        v.dataHeadingVal = placed(new DataHeadingNode(std::string(tokText(rule, 1))),
                                  tok(rule, 1).lineNum, tok(rule, 1).colNum);
        break;
    case 16: // data: dataLoop
    case 32: // save: dataLoop
        v.dataNodeVal = rhs(rule, 1).dataLoopVal;
        break;
    case 17: // data: dataItem
    case 33: // save: dataItem
        v.dataNodeVal = rhs(rule, 1).dataItemVal;
        break;
    case 18: // data: saveFrame
        v.dataNodeVal = rhs(rule, 1).saveFrameVal;
        break;
    case 19: { // dataItem: DATA_NAME dataValue
        const TokenType& t = tok(rule, 1);
        DataNameNode* name =
            placed(new DataNameNode(DataNameNode::FromText{}, tokText(rule, 1)), t.lineNum, t.colNum);
        DVNWithPos* parsed = rhs(rule, 2).dataValueVal;
        auto* value = new DataValueNode(*static_cast<DataValueNode*>(parsed));
        parsedValues().release(parsed);
        v.dataItemVal = placedLike(new DataItemNode(name, value), name);
        break;
    }
    case 20: // dataValue: NON_QUOTED_TEXT_STRING
    case 21: // dataValue: DOUBLE_QUOTED_TEXT_STRING
    case 22: // dataValue: SINGLE_QUOTED_TEXT_STRING
    case 23: // dataValue: SEMICOLON_BOUNDED_TEXT_STRING
    case 24: // dataValue: FRAME_CODE
        v.dataValueVal =
            valueFromToken(stack.back().symbol, rhs(rule, 1).TOKENval, tokText(rule, 1));
        break;
    case 25: { // saveFrame: saveHeading saveFrameList SAVE_END
        SaveHeadingNode* heading = rhs(rule, 1).saveHeadingVal;
        v.saveFrameVal = placedLike(
            new SaveFrameNode(heading, new SaveFrameListNode(rhs(rule, 2).dataNodeListVal)),
            heading);
        break;
    }
    case 26: { // saveFrame: saveHeading SAVE_END
        SaveHeadingNode* heading = rhs(rule, 1).saveHeadingVal;
        v.saveFrameVal = placedLike(new SaveFrameNode(heading->myName()), heading);
        delete heading;
        break;
    }
    case 27: // saveHeading: SAVE_HEADING
        v.saveHeadingVal = placed(new SaveHeadingNode(std::string(tokText(rule, 1))),
                                  tok(rule, 1).lineNum, tok(rule, 1).colNum);
        break;
    case 34: { // dataLoop: LOOP dataLoopDefList dataLoopTable
        DataLoopNameListNode* names = rhs(rule, 2).dataLoopDefListVal;
        LoopTableNode* table = rhs(rule, 3).dataLoopTableVal;
        checkLoopShape(names, table, tok(rule, 1));
        // The misspelt layout text never selects tabulation; setVals takes the table's flag.
        auto* loop = new DataLoopNode(table->getTabFlag() ? "tabluate" : "linear");
        loop->takeNames(names);
        loop->setVals(*table);
        delete table;
        v.dataLoopVal = placed(loop, tok(rule, 1).lineNum, tok(rule, 1).colNum);
        loopReset();
        break;
    }
    case 35: { // dataLoopDefList: dataLoopDefList LOOP loopDefList
        v.dataLoopDefListVal = rhs(rule, 1).dataLoopDefListVal;
        LoopNameListNode* level = rhs(rule, 3).loopDefListVal;
        if (headerBookkeeping(level))
            v.dataLoopDefListVal->insert(v.dataLoopDefListVal->end(), level);
        else
            delete level;
        break;
    }
    case 36: { // dataLoopDefList: loopDefList
        LoopNameListNode* level = rhs(rule, 1).loopDefListVal;
        v.dataLoopDefListVal = placedLike(new DataLoopNameListNode(), level);
        v.dataLoopDefListVal->insert(v.dataLoopDefListVal->end(), level);
        headerBookkeeping(level);
        break;
    }
    case 37: // dataLoopTable: dataLoopTable dataLoopRow
        v.dataLoopTableVal = rhs(rule, 1).dataLoopTableVal;
        v.dataLoopTableVal->insert(v.dataLoopTableVal->end(), rhs(rule, 2).loopRowVal);
        break;
    case 38: { // dataLoopTable: dataLoopRow
        LoopRowNode* row = rhs(rule, 1).loopRowVal;
        v.dataLoopTableVal = placedLike(new LoopTableNode(row->getTabFlag()), row);
        v.dataLoopTableVal->insert(v.dataLoopTableVal->end(), row);
        break;
    }
    case 39: { // loopDefList: loopDefList DATA_NAME
        const TokenType& t = tok(rule, 2);
        v.loopDefListVal = rhs(rule, 1).loopDefListVal;
        v.loopDefListVal->insert(
            v.loopDefListVal->end(),
            placed(new DataNameNode(DataNameNode::FromText{}, tokText(rule, 2)), t.lineNum, t.colNum));
        if (yacc_cur_nest < kMaxLoopNest)
            ++loop_sizes[yacc_cur_nest];
        break;
    }
    case 40: { // loopDefList: DATA_NAME
        const TokenType& t = tok(rule, 1);
        DataNameNode* name =
            placed(new DataNameNode(DataNameNode::FromText{}, tokText(rule, 1)), t.lineNum, t.colNum);
        v.loopDefListVal = placedLike(new LoopNameListNode(), name);
        v.loopDefListVal->insert(v.loopDefListVal->end(), name);
        if (yacc_cur_nest < kMaxLoopNest)
            loop_sizes[yacc_cur_nest] = 1;
        break;
    }
    case 41: // dataLoopRow: simpleDataLoopRow FAKE_TOKEN_SUBROW_EXISTS dataLoopTable ROW_END
    case 42: // dataLoopRow: simpleDataLoopRow FAKE_TOKEN_ROW_END
        v.loopRowVal = rhs(rule, 1).loopRowVal;
        if (v.loopRowVal->size() == 1)
            v.loopRowVal->setTabFlag(true);
        if (rule == 41)
            v.loopRowVal->setMyLoop(rhs(rule, 3).dataLoopTableVal);
        ++rowsThisLoopSoFar;
        break;
    case 43: { // simpleDataLoopRow: simpleDataLoopRow dataValue
        DVNWithPos* value = rhs(rule, 2).dataValueVal;
        v.loopRowVal = extendRow(rhs(rule, 1).loopRowVal, value->getLineNum(), value->myDelimType(),
                                 value->valueText());
        parsedValues().release(value);
        break;
    }
    case 44: { // simpleDataLoopRow: dataValue
        DVNWithPos* value = rhs(rule, 1).dataValueVal;
        v.loopRowVal = startRow(value->getLineNum(), value->getColNum(), value->myDelimType(),
                                value->valueText());
        parsedValues().release(value);
        break;
    }
    default:
        break;
    }
    return v;
}

} // namespace

int yyparse() {
    // Every parse starts from the full initial state, whatever the previous one left behind.
    AST = nullptr;
    star_scanner_reset();
    star_report_reset();
    previousGlobalBlock = nullptr;
    yacc_cur_nest = 0;
    for (std::string& s : loop_first_tagnames)
        s.clear();
    rowsThisLoopSoFar = 0;
    prevRowLineNum = 0;
    already_had_row_count_error_this_loop = false;
    Parser parser;
    int result = parser.run();
    parsedValues().clear();
    // Whatever way the parse ended, the next one starts counting afresh.
    star_report_reset();
    return result;
}
