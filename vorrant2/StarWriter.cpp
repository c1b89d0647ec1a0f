// The writer: the Unparse operations of every tree class and the layout rules they share
// (indentation, padded tag names, number alignment in loop columns, the empty-loop box,
// save-frame closing and the skipped texts put back).
#include "StarWriter.h"

#include "StarLimits.h"
#include "StarReservedWords.h"
#include "vorrant2.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>

std::ostream* os = nullptr;
const std::string INDENT = "   ";
int g_columnPadSpaces = 1;
StarFileNode* g_root = nullptr;
int prevCheckLineNum = -1;

namespace {

// Output is collected here and handed to `os` in large pieces; the stream is flushed once, when
// the outermost Unparse returns.
std::string buffer;
int depth = 0;
constexpr size_t kHandOverBytes = 1u << 16;

std::string& out() {
    return buffer;
}

void handOver() {
    if (os && !buffer.empty())
        os->write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    buffer.clear();
}

// Brackets every public Unparse: the outermost one writes what is left and flushes once.
struct WriteScope {
    WriteScope() { ++depth; }
    ~WriteScope() {
        if (--depth == 0) {
            handOver();
            if (os)
                os->flush();
        } else if (buffer.size() >= kHandOverBytes) {
            handOver();
        }
    }
};

// The plain decimal numbers of isItNumeric: blanks, a sign, digits, a point, digits, blanks.
bool numericText(std::string_view str) {
    size_t i = 0, n = str.size();
    auto space = [&str](size_t k) { return std::isspace(static_cast<unsigned char>(str[k])); };
    while (i < n && space(i))
        ++i;
    if (i < n && (str[i] == '+' || str[i] == '-'))
        ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(str[i])))
        ++i;
    if (i < n && str[i] == '.')
        ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(str[i])))
        ++i;
    while (i < n && space(i))
        ++i;
    return i == n;
}

void lf() {
    out() += '\n';
}

void spaces(int n) {
    if (n > 0)
        out().append(static_cast<size_t>(n), ' ');
}

// Deeper than any nesting the parser takes: further levels would say nothing more, and would make
// the text of a deeply built tree grow with the square of its depth.
constexpr int kMaxIndentLevels = kMaxLoopNest + 10;

void indentBy(int indent) {
    for (int i = std::min(indent, kMaxIndentLevels); i > 0; --i)
        out() += INDENT;
}

void leftAligned(std::string_view text, int width) {
    out() += text;
    spaces(width - static_cast<int>(text.size()));
}

void rightAligned(std::string_view text, int width) {
    spaces(width - static_cast<int>(text.size()));
    out() += text;
}

const char* const kEmptyLoopBox[] = {
    "#### ###################################", "####  The vorrant library has commented ",
    "####  ths loop out because it contains  ", "####  no data values, which is illegal  ",
    "####  syntax in STAR.                   ", "#### ###################################",
};

// The delimiter a value is written with. Parsed bare values seldom read back as something else
// (a reserved word the scanner took as a value does); edited ones may. Such words are written
// with the delimiter the value's own rule chooses.
int writtenDelimiter(std::string_view text, int delim) {
    if (delim != DataValueNode::NON || !DataValueNode::bareWordMisreads(text))
        return delim;
    int chosen = DataValueNode::findAppropriateDelimiterType(text);
    // Only a text with a NUL byte is chosen bare here, for its part before that byte.
    return chosen == DataValueNode::NON ? DataValueNode::DOUBLE : chosen;
}

void trailingGap(int postsize) {
    if (postsize >= 0)
        spaces(std::max(postsize, 1) + (postsize > 0 ? 1 : 0));
}

// One value by its delimiter type, within the widths of its loop column.
void writeValue(std::string_view text, int storedDelim, int presize, int postsize,
                bool allNonQuoted) {
    int delim = writtenDelimiter(text, storedDelim);
    switch (delim) {
    case DataValueNode::NON:
        if (!allNonQuoted)
            out() += ' ';
        if (postsize >= 0 && numericText(text)) {
            size_t point = text.find('.');
            rightAligned(text.substr(0, point), presize - 1);
            if (point != std::string_view::npos)
                leftAligned(text.substr(point), postsize + 1);
            else if (postsize > 0)
                spaces(postsize + 1);
        } else {
            if (presize > 0)
                leftAligned(text, presize - 1);
            else
                out() += text;
            trailingGap(postsize);
        }
        return;
    case DataValueNode::DOUBLE:
    case DataValueNode::SINGLE:
    case DataValueNode::FRAMECODE: {
        std::string shown;
        shown.reserve(text.size() + 2);
        if (delim == DataValueNode::FRAMECODE) {
            shown += '$';
            shown += text;
        } else {
            char q = delim == DataValueNode::DOUBLE ? '"' : '\'';
            shown += q;
            shown += text;
            shown += q;
        }
        if (presize > 0)
            leftAligned(shown, presize);
        else
            out() += shown;
        break;
    }
    case DataValueNode::SEMICOLON:
        out() += "\n;";
        if (text.empty() || text[0] != ';')
            out() += '\n';
        out() += text;
        if (text.empty() || text.back() != '\n')
            out() += '\n';
        out() += ';';
        break;
    default:
        return;
    }
    trailingGap(postsize);
}

// What an empty nested table writes: its closing "stop_", so that reading the text back gives
// the same rows.
void writeEmptyNestedTable(int indent, bool indFlag) {
    lf();
    indentBy(indent > 0 && indFlag ? indent - 1 : 0);
    out() += star_words::kStop;
}

} // namespace

// ---- free functions ----

void printSkipped(int thisLineNum) {
    // Without skipped texts, or at the line already considered, nothing can change.
    if (!g_root || g_root->numSkipTexts() == 0 || thisLineNum == prevCheckLineNum)
        return;
    int found = -1;
    std::string text = g_root->getSkipTextBetween(prevCheckLineNum + 1, thisLineNum, found);
    if (found != -1) {
        lf();
        out() += text;
        prevCheckLineNum = found;
    } else if (thisLineNum > 0) {
        prevCheckLineNum = thisLineNum;
    }
}

bool isItNumeric(std::string str) {
    return numericText(str);
}

void setColumnPadSpaces(int columnPadSpaces) {
    g_columnPadSpaces = columnPadSpaces;
}

void setNMRSTARFormat(StarFileNode*, StarFileNode*) {}

// ---- node output ----

void ASTnode::printIndent(int indent) {
    indentBy(indent);
}

void ASTnode::printComment(int indent) {
    const std::string& comment = getPreComment();
    if (comment.empty())
        return;
    for (char c : comment) {
        out() += c;
        if (c == '\n')
            indentBy(indent);
    }
    lf();
    indentBy(indent);
}

void StarFileNode::Unparse(int indent) {
    WriteScope scope;
    g_root = this;
    prevCheckLineNum = getLineNum();
    printSkipped(getLineNum());
    printComment(indent);
    if (myStarList)
        myStarList->Unparse(indent);
    g_root = nullptr;
    prevCheckLineNum = -1;
}

void StarListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    for (BlockNode* b : *myKids)
        b->Unparse(indent);
}

void BlockNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    if (myHeading)
        myHeading->Unparse(indent);
    if (myDataList)
        myDataList->Unparse(indent + 1);
}

void HeadingNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    printIndent(indent);
    out() += myHeading;
    lf();
}

// Items, loops and save frames of a block or save frame; a loop after an item gets an empty line
// before it, and a save frame's list also puts one after every loop but the last child.
static void writeContents(ASTlist<DataNode*>& kids, int indent, int padsize, bool lineAfterLoops) {
    bool previousWasLoop = false;
    for (size_t i = 0; i < kids.size(); ++i) {
        DataNode* child = kids[i];
        bool isLoop = child->isOfType(ASTnode::DATALOOPNODE);
        if (isLoop && !previousWasLoop)
            lf();
        child->Unparse(indent, padsize);
        if (isLoop && lineAfterLoops && i + 1 < kids.size())
            lf();
        previousWasLoop = isLoop;
    }
}

void DataListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    printSkipped(getLineNum());
    writeContents(*myKids, indent, myLongestStr(), false);
}

void DataItemNode::Unparse(int indent, int padsize) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    if (myDataName)
        myDataName->Unparse(indent, padsize);
    out() += "  ";
    if (myDataValue)
        myDataValue->Unparse(indent);
    lf();
    if (myDataName && myDataName->myName() == "_Saveframe_category")
        lf();
}

void DataNameNode::Unparse(int indent) {
    Unparse(indent, 0);
}

void DataNameNode::Unparse(int indent, int padsize) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    printIndent(indent);
    leftAligned(myStrVal.view(), padsize);
}

void DataValueNode::Unparse(int indent) {
    Unparse(indent, 0, -1, false);
}

void DataValueNode::Unparse(int indent, int presize, int postsize, bool allNonQuoted) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    writeValue(myStrVal, myDelimType(), presize, postsize, allNonQuoted);
}

void DataLoopNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    bool isEmpty = myValList.empty();
    if (isEmpty) {
        lf();
        for (const char* line : kEmptyLoopBox) {
            out() += line;
            lf();
        }
    }
    if (myDefList)
        myDefList->Unparse(indent, isEmpty);
    myValList.Unparse(indent + 1);
}

void DataLoopNameListNode::Unparse(int indent, bool isEmpty) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    for (size_t k = 0; k < myKids->size(); ++k)
        (*myKids)[k]->Unparse(indent + static_cast<int>(k), isEmpty);
}

void LoopNameListNode::Unparse(int indent, bool isEmpty) {
    WriteScope scope;
    printSkipped(getLineNum());
    if (isEmpty)
        out() += "#### ";
    printComment(indent);
    printIndent(indent);
    out() += star_words::kLoop;
    lf();
    for (DataNameNode* name : *myKids) {
        if (name->myName() == "_Saveframe_category")
            lf();
        if (isEmpty)
            out() += "#### ";
        name->Unparse(indent + 1);
        lf();
    }
}

void LoopTableNode::Unparse(int indent) {
    WriteScope scope;
    bool nested = !(parent && parent->isOfType(DATALOOPNODE));
    if (myIters.empty()) {
        if (nested && parent)
            writeEmptyNestedTable(indent, getIndentFlag());
        return;
    }
    printSkipped(getLineNum());
    int i = getIndentFlag() ? indent : 0;
    printComment(i);
    List<int>*presizes, *postsizes, *allNonQuoteds;
    calcPrintSizes(&presizes, &postsizes, &allNonQuoteds);
    int perLine = std::max(rowsPerLine, 1);
    for (size_t r = 0; r < myIters.size(); ++r) {
        if (r % static_cast<size_t>(perLine) == 0) {
            lf();
            printIndent(i);
        } else {
            out() += ' ';
        }
        myIters[r]->Unparse(indent, presizes, postsizes, allNonQuoteds);
    }
    delete presizes;
    delete postsizes;
    delete allNonQuoteds;
    lf();
    int closing = indent > 0 && getIndentFlag() ? indent - 1 : 0;
    if (!nested) {
        lf();
        printIndent(closing);
        if (static_cast<DataLoopNode*>(parent)->getShowStop())
            out() += star_words::kStop;
        else
            lf();
        lf();
    } else {
        printIndent(closing);
        out() += star_words::kStop;
    }
}

void LoopRowNode::Unparse(int indent, List<int>* presizes, List<int>* postsizes,
                          List<int>* allNonQuoteds) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    bool withLists = presizes && postsizes && allNonQuoteds;
    for (size_t c = 0; c < size(); ++c) {
        // Each value is made from the storage for this write only, as a node of this row would
        // be: it reports the row's line to the skip check.
        printSkipped(getLineNum());
        std::string_view text = textAt(static_cast<int>(c));
        int code = storedDelimAt(static_cast<int>(c));
        int delim = (code >= 2 && code <= 5) ? code : DataValueNode::NON;
        bool inColumns = withLists && c < presizes->size();
        if (getTabFlag()) {
            if (inColumns)
                writeValue(text, delim, (*presizes)[c], (*postsizes)[c], (*allNonQuoteds)[c] != 0);
            else
                writeValue(text, delim, 0, -1, false);
            if (inColumns)
                spaces(g_columnPadSpaces);
            else
                out() += '\t';
        } else {
            if (inColumns) {
                writeValue(text, delim, (*presizes)[c], (*postsizes)[c], true);
                out() += ' ';
            } else {
                writeValue(text, delim, 0, -1, false);
            }
            lf();
            printIndent(indent);
        }
    }
    if (innerLoop) {
        innerLoop->Unparse(indent + 1);
    } else if (auto* table = static_cast<LoopTableNode*>(parent);
               table && parent->isOfType(LOOPTABLENODE) &&
               table->getMyDepth() < table->getMaxDepth()) {
        writeEmptyNestedTable(indent + 1, true);
    }
}

void SaveFrameNode::Unparse(int indent, int) {
    WriteScope scope;
    int a = indent > 0 ? indent - 1 : 0;
    lf();
    printSkipped(getLineNum());
    printComment(a);
    if (myHeading)
        myHeading->Unparse(a);
    if (mySaveFrameList)
        mySaveFrameList->Unparse(a + 1);
    printIndent(a);
    lf();
    out() += star_words::kSave;
    lf();
    lf();
}

void SaveFrameListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
    writeContents(*myKids, indent, myLongestStr(), true);
}

void LoopValListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
}

void DataLoopValListNode::Unparse(int indent) {
    WriteScope scope;
    printSkipped(getLineNum());
    printComment(indent);
}
