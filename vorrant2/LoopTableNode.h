// LoopTableNode: the rows of one nest level of a loop. The outermost table is embedded in its
// DataLoopNode; a row of a deeper-nested loop owns the table of the next level.
#pragma once

#include "ASTlist.h"
#include "ASTnode.h"
#include "LoopNameListNode.h"
#include "LoopRowNode.h"
#include "StarFileNode.h"

#include <string>
#include <vector>

class DataLoopNode;
class DataValueNode;
class DVNWithPos;

// The room that measuring a table and writing it take, kept from one table to the next.
struct TableScratch {
    std::vector<ColumnWidths> widths;
    // The shapes of the values (value_shape::packShape: the widths a first look settles, and the
    // kind) of the rows from the first on, as many for each row as the table has columns, and of
    // one row past those.
    std::vector<uint32_t> shapes;
    std::vector<uint32_t> rowShapes;
    // The widths of all rows' shapes, per column (of which only the widths count).
    std::vector<uint32_t> tableShapes;
    // The widths that measuring a row past those with kept kinds widens, which nothing reads.
    std::vector<ColumnWidths> spareWidths;
    std::vector<ColumnLayout> columns;
    // Where each kind of value is put in each column's field (the writer's NarrowPlaces).
    std::vector<unsigned char> places;
    // A row's stored bytes, with room to read past them.
    std::vector<char> rowCopy;
};

struct TableWriting;
struct RowCursor;

class LoopTableNode : public ASTnode, public ASTnodeWithPosBits {
public:
    using value_type = LoopRowNode*;
    using reference = LoopRowNode*&;
    using const_reference = LoopRowNode* const&;
    using size_type = size_t;
    using iterator = ASTlist<LoopRowNode*>::iterator;
    using const_iterator = ASTlist<LoopRowNode*>::const_iterator;

    LoopTableNode(const std::string& tflag, bool indentFl, int rowsPerLn);
    explicit LoopTableNode(bool tflag);
    LoopTableNode(LoopTableNode& I);
    LoopTableNode(bool link, LoopTableNode& I);
    ~LoopTableNode() override;

    iterator begin() { return myIters.begin(); }
    iterator end() { return myIters.end(); }
    const_iterator begin() const { return myIters.begin(); }
    const_iterator end() const { return myIters.end(); }
    size_type size() const { return myIters.size(); }
    bool empty() const { return myIters.empty(); }
    reference operator[](size_type n) { return myIters[n]; }
    const_reference operator[](size_type n) const { return myIters[n]; }
    reference front() { return myIters.front(); }
    const_reference front() const { return myIters.front(); }
    reference back() { return myIters.back(); }
    const_reference back() const { return myIters.back(); }
    void reserve(size_type n) { myIters.reserve(n); }
    iterator iteratorFor(const LoopRowNode* ptr);

    bool insert(iterator pos, std::vector<DataValueNode*>& v, bool tflag);
    bool insert(iterator pos, LoopRowNode* v);
    bool insert(iterator pos, LoopRowNode& v);
    bool insert(iterator pos, LoopTableNode* t);
    bool insert(iterator pos, LoopTableNode& t);
    void erase(iterator pos);
    void erase(iterator from, iterator to);
    std::string getString(int row, int col);
    void setString(int row, int col, const std::string& val);
    int getNumCols();
    void setTabFlag(bool setTo);
    bool getTabFlag() const { return bitFields.tFlag; }
    void setIndentFlag(bool setTo) { bitFields.indFlag = setTo ? 1 : 0; }
    bool getIndentFlag() const { return bitFields.indFlag; }
    void setRowsPerLine(int setTo) { rowsPerLine = setTo; }
    int getRowsPerLine() const { return rowsPerLine; }
    List<int>* checkValueAlignment();
    void flushValCache();
    void addValue(DataLoopNameListNode::Status dstat, int row, int currRow, DVNWithPos* value);
    // Depth of this table below its loop (0 for the outermost table) and the loop's deepest
    // level (-1 for a table that is not inside a loop).
    int getMyDepth();
    int getMaxDepth();

    // Sequential walk, column fetch and column removal used by the loop queries.
    void FlattenNestedLoop(List<DataValueNode*>* M);
    void reset();
    DataLoopValListNode::Status returnNextLoopElement(DataValueNode*& v);
    ASTlist<DataValueNode*>* returnLoopValues(unsigned int position);
    StarFileNode::Status RemoveColumnValues(int nest, int ele);

    void Unparse(int indent) override;
    ASTtype myType() const override { return LOOPTABLENODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchForType;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    VORRANT_OWN_POSITION
    const std::string& getPreComment() override { return preComment; }
    void setPreComment(const std::string& cmt) override { preComment = cmt; }

    virtual int myLongestStr() const;

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == LOOPTABLENODE || ASTnode::NotVirtualIsOfType(t);
    }

protected:
    virtual void calcPrintSizes(List<int>** presizes, List<int>** postsizes,
                                List<int>** allNonQuoteds);

private:
    friend class DataLoopNameListNode;
    friend class DataLoopNode;
    friend class LoopNameListNode;
    friend class LoopRowNode;

    using ASTnode::copyFrom;

    virtual bool copyFrom(LoopTableNode& fromThis, bool linkWith);
    void makeNewNestLevel();
    void truncateNestLevel(int depth);
    void insertAtPos(int nest, int rowPos, const DataValueNode& val);
    void eraseAtPos(int nest, int rowPos);
    // The enclosing loop and this table's depth below it; null when there is none.
    DataLoopNode* enclosingLoop(int* depth);
    void giveInnerTableIfNeeded(LoopRowNode* row);
    // insert at the end with what it asks of the loop given: the width of this table's level
    // and whether its rows hold an inner table.
    bool appendRow(LoopRowNode* v, int numCols, bool inner);
    // The widths of calcPrintSizes, per column of the first row, into scratch.widths; with
    // `keepKinds`, also the shape of each value in those columns (value_shape::packShape; the
    // writer needs its kind), row after row, the shapes of row r from r * columns on, for as many
    // rows from the first on as kMostKinds values allow, into scratch.shapes. Returns the number
    // of those rows.
    size_t printWidths(TableScratch& scratch, bool keepKinds) const;
    static constexpr size_t kMostKinds = size_t(1) << 16;
    // Widens columns [0, cols) to a row's values in them and tells each value's shape. The values
    // whose shape a first look settles (most bare values) give their widths in the shape; the
    // others widen `column` and give widths 0 there. With `tableShapes` (those of the table's
    // `tableColumns` columns so far), those are widened to the row's. A row whose storage cannot
    // be read 16 bytes past its end is read from a copy in `copy`.
    static void measureRow(const LoopRowNode& row, size_t cols, ColumnWidths* column,
                           uint32_t* shapes, std::vector<char>& copy);
    // measureRow, inline in the measure's loop over the rows.
    static void measureRowIn(const LoopRowNode& row, size_t cols, ColumnWidths* column,
                             uint32_t* shapes, uint32_t* tableShapes, size_t tableColumns,
                             std::vector<char>& copy);
    // Writes the rows from at.row on, as Unparse does, while each is a tabular row without a
    // comment whose values all have columns, each in one piece; at.row ends at the first row
    // that is not (or at the end). No skipped text may be put back.
    void writePlainRows(const TableWriting& table, RowCursor& at);
    // `oneALine`: the table writes a row to a line.
    template <long block, bool oneALine>
    void writePlainRowsIn(const TableWriting& table, RowCursor& at);
    // Whether a row of this table without an inner table writes an empty one's stop_.
    bool innerStopDue();
    void deleteRows(size_t from, size_t to);

    ASTlist<LoopRowNode*> myIters;
    int rowsPerLine;
    std::string preComment;
};

// Passes a row's tabulation flag on to its inner table.
void globalSetTabFlag(LoopTableNode* tbl, bool value);
