// LoopRowNode: one row of a loop table. Its values live in one string (a delimiter byte before
// each text) with 32-bit start offsets; value nodes are made on demand and kept in ValCache.
#pragma once

#include "ASTnode.h"
#include "DataValueNode.h"
#include "LoopNameListNode.h"
#include "LoopValListNode.h"
#include "NodePool.h"
#include "RowBytes.h"
#include "StarFileNode.h"
#include "ValCache.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class DVNWithPos;
class LoopTableNode;

// The widths a column of a tabular loop is written in (what calcPrintSizes tells for it): the
// field of a value and of a number's integer part, the field of a number's point and
// decimals (-1: the column holds no number), and whether no value of it has delimiters.
struct ColumnWidths {
    int pre;
    int post;
    bool allNonQuoted;
};

// A column as the writer lays its values out: its widths, the blanks after a value that is no
// number, and what a bare value takes in the column's row with the blanks after it (as a word,
// as a number with a point, as one without), which all follow from them.
struct ColumnLayout {
    int pre;
    int post;
    int gap;
    bool allNonQuoted;
    long lead; // 1: a bare value has a blank before it in a tabular row
    long wordWidth;
    long pointWidth;
    long intWidth;
    // Where a number whose integer part is empty starts in its field.
    long numberStart;
    // Of a value's kind (value_shape): kinds below this are laid out as numbers.
    unsigned numberBelow;
};

class LoopRowNode : public ASTnode, public ASTnodeWithPosBits {
public:
    using size_type = size_t;
    using value_type = DataValueNode*;
    using reference = DataValueNode*&;
    using const_reference = DataValueNode* const&;

    class const_iterator;

    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = DataValueNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = DataValueNode**;
        using reference = DataValueNode*&;

        iterator() = default;
        iterator(const LoopRowCol& key) : here(key) {}

        reference operator*() const { return here.lrn->elementAt(here.col); }
        DataValueNode* operator->() const { return here.lrn->elementAt(here.col); }
        iterator& operator++();
        iterator operator++(int);
        iterator& operator--();
        iterator operator--(int);
        iterator& operator+=(size_type n);
        iterator& operator-=(size_type n);
        bool operator==(const iterator& other) const { return here == other.here; }
        bool operator!=(const iterator& other) const { return !(here == other.here); }
        bool operator==(const const_iterator& other) const;
        bool operator!=(const const_iterator& other) const;

        LoopRowCol here;
    };

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = DataValueNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = DataValueNode* const*;
        using reference = DataValueNode* const&;

        const_iterator() = default;
        const_iterator(const LoopRowCol& key) : here(key) {}
        const_iterator(const iterator& it) : here(it.here) {}

        reference operator*() const { return here.lrn->elementAt(here.col); }
        DataValueNode* operator->() const { return here.lrn->elementAt(here.col); }
        const_iterator& operator++();
        const_iterator operator++(int);
        const_iterator& operator--();
        const_iterator operator--(int);
        const_iterator& operator+=(size_type n);
        const_iterator& operator-=(size_type n);
        bool operator==(const const_iterator& other) const { return here == other.here; }
        bool operator!=(const const_iterator& other) const { return !(here == other.here); }

        LoopRowCol here;
    };

    explicit LoopRowNode(bool tflag);
    LoopRowNode(bool tflag, size_t initSize);
    LoopRowNode(LoopRowNode& N);
    LoopRowNode(bool link, LoopRowNode& N);
    LoopRowNode(std::vector<DataValueNode*>& v, bool tflag);
    ~LoopRowNode() override;
    VORRANT_POOLED_NODE

    // Value access.
    size_type size() const { return myStarts.size(); }
    bool empty() const { return myStarts.empty(); }
    DataValueNode*& elementAt(int pos);
    DataValueNode*& operator[](size_type n) { return elementAt(static_cast<int>(n)); }
    std::string stringAt(int pos);
    LoopTableNode* myLoop() const { return innerLoop; }
    void setMyLoop(LoopTableNode* tbl);
    int isInLoop();
    bool getTabFlag() const { return bitFields.tFlag; }
    void setTabFlag(bool setTo);
    void debugDump();

    // Edits; the plain forms do nothing in a row of a loop that is attached to a parent.
    void insertElementAt(int pos, DataValueNode& v);
    void removeElementAt(int pos);
    void setElementAt(int pos, DataValueNode& val);
    void insertStringAt(int pos, const std::string& val);
    void setStringAt(int pos, const std::string& val);
    bool insert(iterator pos, DataValueNode& v);
    bool insert(iterator pos, DataValueNode* v);
    bool erase(iterator pos);
    iterator iteratorFor(const DataValueNode* ptr);
    void addValue(DVNWithPos* value);
    void addInnerLoopValue(DataLoopNameListNode::Status dstat, int row, int currRow,
                           DVNWithPos* value);

    iterator begin() { return iterator(LoopRowCol(this, 0)); }
    iterator end() { return iterator(LoopRowCol(this, static_cast<int>(size()))); }
    const_iterator begin() const { return const_iterator(LoopRowCol(self(), 0)); }
    const_iterator end() const {
        return const_iterator(LoopRowCol(self(), static_cast<int>(size())));
    }

    // Sequential walk and column removal used by the loop queries.
    void FlattenNestedLoop(List<DataValueNode*>* M);
    void reset();
    DataLoopValListNode::Status returnNextLoopElement(DataValueNode*& v);
    DataValueNode* returnLoopValue(unsigned int position);
    StarFileNode::Status RemoveColumnValues(int nest, int ele);

    void Unparse(int indent) override { Unparse(indent, nullptr, nullptr, nullptr); }
    ASTtype myType() const override { return LOOPROWNODE; }
    bool isOfType(ASTtype t) const override { return NotVirtualIsOfType(t); }
    using ASTnode::searchForType;
    List<ASTnode*>* searchForType(ASTtype type, int delim = -1) override;
    bool unlinkChild(ASTnode* child) override;
    VORRANT_OWN_POSITION
    const std::string& getPreComment() override { return preComment; }
    void setPreComment(const std::string& cmt) override { preComment = cmt; }

    virtual void Unparse(int indent, List<int>* presizes, List<int>* postsizes,
                         List<int>* allNonQuoteds);
    virtual void flushValCache();
    virtual int myLongestStr() const;

    bool NotVirtualIsOfType(ASTtype t) const {
        return t == LOOPROWNODE || ASTnode::NotVirtualIsOfType(t);
    }

private:
    friend class DataLoopNode;
    friend class DataValueNode;
    friend class ParsedValues; // the parser appends parsed values to new rows
    friend class LoopTableNode;
    friend class ValCache;

    LoopRowNode* self() const { return const_cast<LoopRowNode*>(this); }
    using ASTnode::copyFrom;
    virtual bool copyFrom(LoopRowNode& fromThis, bool linkWith);

    // Storage views: the text of a column (without its delimiter byte) and its delimiter code.
    std::string_view textAt(int pos) const;
    int storedDelimAt(int pos) const;
    DataValueNode* generateVal(int pos);
    // Writes the row as Unparse does, in the given columns (those past `count` as without
    // widths; `columnsRoom` is the most they write besides the row's stored bytes), with the
    // shapes (so the kinds) its table's measure found for its values in those columns (or
    // none); `innerStopDue` tells whether a row without an inner table writes an empty one's
    // stop_ (-1: the row finds out from its table itself).
    void writeRow(int indent, const ColumnLayout* columns, size_t count, size_t columnsRoom,
                  const uint32_t* shapes, int innerStopDue);
    void writeValues(int indent, const ColumnLayout* columns, size_t count, size_t columnsRoom,
                     const uint32_t* shapes);
    // What follows a row's values: its inner table, or an empty one's stop_ when due.
    void finishRow(int indent, int innerStopDue);
    int cachedColumnOf(const DataValueNode* node) { return ValCache::columnOf(this, node); }

    bool internalInsertElementAt(int pos, DataValueNode& v, bool priv);
    // Appends a column from its delimiter code and text; moves no other column and no cached
    // value.
    bool appendSlot(char delim, std::string_view text) {
        if (myVal.size() + text.size() + 1 > UINT32_MAX)
            return false;
        myStarts.push_back(static_cast<uint32_t>(myVal.size()));
        myVal.append(delim, text);
        return true;
    }
    bool privateInsertElementAt(int pos, DataValueNode& v) {
        return internalInsertElementAt(pos, v, true);
    }
    // Removes column `pos`; the node cached for it (if any) is handed back through `dropped`.
    // A row of an attached loop that loses its last column deletes itself.
    bool internalRemoveElementAt(int pos, bool internalCall, DataValueNode** dropped);
    bool privateRemoveElementAt(int pos, DataValueNode** dropped) {
        return internalRemoveElementAt(pos, true, dropped);
    }
    void privateSetElementAt(int pos, DataValueNode& val);
    void refreshCached(int pos, DataValueNode& val);

    RowBytes myVal;
    int cur;
    std::vector<uint32_t, vorrant_pool::PoolAllocator<uint32_t>> myStarts;
    LoopTableNode* innerLoop;
    std::string preComment;
};
