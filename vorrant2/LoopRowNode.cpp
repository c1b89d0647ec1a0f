// Loop rows: the compact value storage, materialising values through the cache, column edits,
// iterators, copies, searches and destruction.
#include "LoopRowNode.h"

#include "DataLoopNode.h"
#include "LoopTableNode.h"

#include <algorithm>
#include <iostream>
#include <limits>

namespace {

// Room reserved per expected value of a new row: a delimiter byte and a short text.
constexpr size_t kExpectedSlotBytes = 6;

// The delimiter a stored byte stands for when a value node is made from it.
DataValueNode::ValType delimFromByte(int b) {
    // Any byte outside the range from DOUBLE to FRAMECODE reads as a bare value, so an unknown
    // code never becomes an invalid ValType.
    return (b >= DataValueNode::DOUBLE && b <= DataValueNode::FRAMECODE)
               ? static_cast<DataValueNode::ValType>(b)
               : DataValueNode::NON;
}

} // namespace

// ---- iterators ----

LoopRowNode::iterator& LoopRowNode::iterator::operator++() {
    ++here.col;
    // Stepping past the end stays on end(): in a row of 3 values, col 3 becomes 4 and is set back
    // to 3. The size is read anew at each step, so a row that shrank meanwhile still ends the
    // walk.
    if (here.col >= static_cast<int>(here.lrn->size()))
        here.col = static_cast<int>(here.lrn->size());
    return *this;
}

LoopRowNode::iterator LoopRowNode::iterator::operator++(int) {
    iterator old = *this;
    ++*this;
    return old;
}

LoopRowNode::iterator& LoopRowNode::iterator::operator--() {
    --here.col;
    // Only the upper end is clamped. From column 0 col becomes -1 and stays so, because the cast
    // to int keeps the comparison signed; elementAt answers such a column with a null pointer.
    if (here.col >= static_cast<int>(here.lrn->size()))
        here.col = static_cast<int>(here.lrn->size());
    return *this;
}

LoopRowNode::iterator LoopRowNode::iterator::operator--(int) {
    iterator old = *this;
    --*this;
    return old;
}

LoopRowNode::iterator& LoopRowNode::iterator::operator+=(size_type n) {
    // The sum is taken in unsigned arithmetic, where wrapping is defined, and only the low 32 bits
    // of n count. In a row of 4, col 2 plus 5 gives 7, which is then clamped to 4.
    here.col = static_cast<int>(static_cast<unsigned>(here.col) + static_cast<unsigned>(n));
    if (here.col >= static_cast<int>(here.lrn->size()))
        here.col = static_cast<int>(here.lrn->size());
    return *this;
}

LoopRowNode::iterator& LoopRowNode::iterator::operator-=(size_type n) {
    // Going back further than column 0 leaves col negative: 1 minus 3 is stored as -2, not as 0.
    here.col = static_cast<int>(static_cast<unsigned>(here.col) - static_cast<unsigned>(n));
    if (here.col >= static_cast<int>(here.lrn->size()))
        here.col = static_cast<int>(here.lrn->size());
    return *this;
}

bool LoopRowNode::iterator::operator==(const const_iterator& other) const {
    return here == other.here;
}

bool LoopRowNode::iterator::operator!=(const const_iterator& other) const {
    return !(here == other.here);
}

LoopRowNode::const_iterator& LoopRowNode::const_iterator::operator++() {
    // The const forms borrow a plain iterator for the step, so the clamping rule lives in one
    // place for both kinds.
    iterator it(here);
    ++it;
    here = it.here;
    return *this;
}

LoopRowNode::const_iterator LoopRowNode::const_iterator::operator++(int) {
    const_iterator old = *this;
    ++*this;
    return old;
}

LoopRowNode::const_iterator& LoopRowNode::const_iterator::operator--() {
    iterator it(here);
    --it;
    here = it.here;
    return *this;
}

LoopRowNode::const_iterator LoopRowNode::const_iterator::operator--(int) {
    const_iterator old = *this;
    --*this;
    return old;
}

LoopRowNode::const_iterator& LoopRowNode::const_iterator::operator+=(size_type n) {
    iterator it(here);
    it += n;
    here = it.here;
    return *this;
}

LoopRowNode::const_iterator& LoopRowNode::const_iterator::operator-=(size_type n) {
    iterator it(here);
    it -= n;
    here = it.here;
    return *this;
}

// ---- construction and destruction ----

LoopRowNode::LoopRowNode(bool tflag) : cur(0), innerLoop(nullptr) {
    bitFields.tFlag = tflag ? 1 : 0;
}

LoopRowNode::LoopRowNode(bool tflag, size_t initSize) : LoopRowNode(tflag) {
    // Room only: the row still has no columns. For initSize 10 this reserves 10 offsets and 60
    // bytes, and longer texts simply make the storage grow.
    myStarts.reserve(initSize);
    myVal.reserve(initSize * kExpectedSlotBytes);
}

// The bases are default-built and copyFrom fills them in afterwards. The source is not const
// because linking peers, which copyFrom can also do, needs both nodes writable.
LoopRowNode::LoopRowNode(LoopRowNode& N)
    : ASTnode(), ASTnodeWithPosBits(), cur(0), innerLoop(nullptr) {
    copyFrom(N, false);
}

LoopRowNode::LoopRowNode(bool link, LoopRowNode& N)
    : ASTnode(), ASTnodeWithPosBits(), cur(0), innerLoop(nullptr) {
    copyFrom(N, link);
}

LoopRowNode::LoopRowNode(std::vector<DataValueNode*>& v, bool tflag) : LoopRowNode(tflag) {
    myStarts.reserve(v.size());
    // Texts and delimiters are copied into the row's storage. The nodes themselves are neither
    // cached nor adopted, so they stay with the caller.
    for (DataValueNode* node : v)
        internalInsertElementAt(static_cast<int>(size()), *node, true);
}

bool LoopRowNode::copyFrom(LoopRowNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    bitFields.tFlag = fromThis.bitFields.tFlag;
    // Forgotten, not deleted: copyFrom expects a freshly built row that has no inner table yet.
    innerLoop = nullptr;
    myVal = fromThis.myVal;
    myStarts = fromThis.myStarts;
    preComment = fromThis.preComment;
    if (linkWith)
        linkPeers(this, &fromThis);
    // Pending edits in the source's cached values travel with the copy.
    for (auto& [col, node] : ValCache::entriesOf(&fromThis)) {
        if (!node)
            continue;
        auto* copy = new DataValueNode(linkWith, *node);
        copy->setParent(this);
        ValCache::addToValCache(this, col, copy);
    }
    if (fromThis.innerLoop) {
        // The table copy builds its rows with the linking row constructor, which comes back to
        // copyFrom, so deeper levels are copied by recursion.
        innerLoop = new LoopTableNode(linkWith, *fromThis.innerLoop);
        innerLoop->setParent(this);
    }
    cur = fromThis.cur;
    return true;
}

// Cached values of a destroyed row are deleted with it: nothing else owns them any more.
LoopRowNode::~LoopRowNode() {
    // Raised before the children go, so that code reached during the teardown can tell that this
    // row is already being destroyed and must not be deleted again.
    bitFields.isDeleting = 1;
    ValCache::dropRow(this, true);
    if (innerLoop && !innerLoop->getDeleteStatus())
        delete innerLoop;
    innerLoop = nullptr;
    unlinkMe();
    myStarts.clear();
    myVal.clear();
    bitFields.isDeleting = 0;
}

// ---- storage ----

std::string_view LoopRowNode::textAt(int pos) const {
    // The offset points at the delimiter byte, hence the +1; the last text ends with the storage.
    // With "1" and "ab" stored, myStarts is {0, 2}: column 0 spans bytes 1 to 2 and column 1 spans
    // 3 to 5. The column must exist, and the view holds only until the storage is next edited.
    size_t from = myStarts[pos] + 1;
    size_t to = static_cast<size_t>(pos) + 1 < myStarts.size() ? myStarts[pos + 1] : myVal.size();
    return myVal.view().substr(from, to - from);
}

int LoopRowNode::storedDelimAt(int pos) const {
    return static_cast<unsigned char>(myVal[myStarts[pos]]);
}

DataValueNode* LoopRowNode::generateVal(int pos) {
    // The node is built from storage alone and is not cached here. The caller has to cache it, as
    // elementAt does, or delete it.
    auto* node = new DataValueNode(std::string(textAt(pos)));
    node->setDelimType(delimFromByte(storedDelimAt(pos)));
    node->setParent(this);
    return node;
}

DataValueNode*& LoopRowNode::elementAt(int pos) {
    if (pos < 0 || static_cast<size_t>(pos) >= size()) {
        // The shared null slot is cleared at each use, since a caller may have assigned through
        // the reference it got earlier.
        ValCache::nullToRef = nullptr;
        return ValCache::nullToRef;
    }
    DataValueNode*& cached = ValCache::getFromValCache(this, pos);
    if (cached)
        return cached;
    // From here on the cached node is the current value of the column, and edits made to it reach
    // the storage only when flushValCache runs.
    ValCache::addToValCache(this, pos, generateVal(pos));
    return ValCache::getFromValCache(this, pos);
}

std::string LoopRowNode::stringAt(int pos) {
    if (pos < 0 || static_cast<size_t>(pos) >= size())
        return std::string();
    // A cached node holds the current text; otherwise the storage does.
    if (DataValueNode* cached = ValCache::getFromValCache(this, pos))
        return cached->myValue();
    return std::string(textAt(pos));
}

void LoopRowNode::setMyLoop(LoopTableNode* tbl) {
    // The row owns the table from now on and deletes it in its destructor.
    innerLoop = tbl;
    if (tbl)
        tbl->setParent(this);
}

int LoopRowNode::isInLoop() {
    if (!parent)
        return 0; // a row on its own, as the parser builds them
    int count = 0;
    // Counts the tables on the way up to the loop. A row of a table nested once passes its own
    // table and the outer one, giving 2. The result is 0 when there is no loop above, or when that
    // loop has no parent itself.
    for (ASTnode* n = this; n; n = n->myParent()) {
        if (n->isOfType(LOOPTABLENODE))
            ++count;
        if (n->isOfType(DATALOOPNODE))
            return n->myParent() ? count : 0;
    }
    return 0;
}

void LoopRowNode::setTabFlag(bool setTo) {
    bitFields.tFlag = setTo ? 1 : 0;
    // The table passes the flag to its rows, which come back here for their own inner tables.
    if (innerLoop)
        globalSetTabFlag(innerLoop, setTo);
}

// ---- column edits ----

bool LoopRowNode::internalInsertElementAt(int pos, DataValueNode& v, bool priv) {
    // In an attached loop the rows must agree with the loop's names on the number of columns, so a
    // plain insert into one row is refused. Edits that change a whole column, such as insertAtPos
    // of the table, pass priv as true.
    if (!priv && isInLoop() != 0)
        return false;
    const std::string& text = v.valueText();
    size_t slotLength = text.size() + 1;
    // Offsets are 32 bits wide, so the storage may not outgrow them.
    if (myVal.size() + slotLength > std::numeric_limits<uint32_t>::max())
        return false;
    char delim = static_cast<char>(v.myDelimType());
    // A position outside the row, negative ones included, means append; no later offset or cached
    // node has to move then.
    if (pos < 0 || static_cast<size_t>(pos) >= size())
        return appendSlot(delim, text);
    size_t at = myStarts[pos];
    myVal.insert(at, delim, text);
    // The new slot takes over the old offset and all later ones move up by its length. With
    // offsets {0, 2}, inserting "xyz" at column 1 gives {0, 2, 2} and then, with 4 added to the
    // last, {0, 2, 6}.
    myStarts.insert(myStarts.begin() + pos, static_cast<uint32_t>(at));
    for (size_t i = static_cast<size_t>(pos) + 1; i < myStarts.size(); ++i)
        myStarts[i] += static_cast<uint32_t>(slotLength);
    // Cached nodes are keyed by column, so the cache must follow the shift or nodes would answer
    // for their neighbours.
    ValCache::insertColumn(this, pos);
    return true;
}

bool LoopRowNode::internalRemoveElementAt(int pos, bool internalCall, DataValueNode** dropped) {
    if (dropped)
        *dropped = nullptr;
    if (pos < 0 || static_cast<size_t>(pos) >= size())
        return false;
    if (!internalCall && isInLoop() != 0)
        return false;
    size_t from = myStarts[pos];
    size_t to = static_cast<size_t>(pos) + 1 < size() ? myStarts[pos + 1] : myVal.size();
    uint32_t slotLength = static_cast<uint32_t>(to - from);
    myVal.erase(from, to - from);
    // The node is taken out before the cache's columns are shifted, while `pos` still names it. It
    // is not deleted here: whoever asked for the removal decides its fate.
    DataValueNode* node = ValCache::takeFromValCache(this, pos);
    if (dropped)
        *dropped = node;
    myStarts.erase(myStarts.begin() + pos);
    for (size_t i = static_cast<size_t>(pos); i < myStarts.size(); ++i)
        myStarts[i] -= slotLength;
    ValCache::eraseColumn(this, pos);
    // Only internal calls can get this far in an attached loop, as plain ones were refused above.
    // After such a call the caller must not touch the row again.
    if (myStarts.empty() && !getDeleteStatus() && isInLoop() != 0)
        delete this; // a row of an attached loop that loses its last value leaves the loop
    return true;
}

void LoopRowNode::privateSetElementAt(int pos, DataValueNode& val) {
    // Unlike inserting and removing, setting is allowed in an attached loop, because the number of
    // columns stays the same.
    if (pos < 0 || static_cast<size_t>(pos) >= size())
        return;
    int code = val.myDelimType();
    char delim = static_cast<char>((code >= 2 && code <= 5) ? code : DataValueNode::NON);
    const std::string text = val.myValue();
    size_t from = myStarts[pos];
    size_t to = static_cast<size_t>(pos) + 1 < size() ? myStarts[pos + 1] : myVal.size();
    size_t newLength = text.size() + 1;
    myVal.replace(from, to - from, delim, text);
    // Signed, as the new slot may be shorter: replacing 4 bytes by 2 gives -2, and a later offset
    // of 6 becomes 4.
    int64_t offset = static_cast<int64_t>(newLength) - static_cast<int64_t>(to - from);
    for (size_t i = static_cast<size_t>(pos) + 1; i < myStarts.size(); ++i)
        myStarts[i] = static_cast<uint32_t>(myStarts[i] + offset);
}

// Keeps a node cached for column `pos` in step with a new stored value, so that the next
// flush cannot write the old text back.
void LoopRowNode::refreshCached(int pos, DataValueNode& val) {
    if (DataValueNode* cached = ValCache::getFromValCache(this, pos)) {
        // The value being set may be the cached node itself, which is then up to date already.
        if (cached == &val)
            return;
        cached->setValue(val.myValue());
        cached->setDelimType(val.myDelimType());
    }
}

void LoopRowNode::insertElementAt(int pos, DataValueNode& v) {
    internalInsertElementAt(pos, v, false);
}

void LoopRowNode::removeElementAt(int pos) {
    DataValueNode* dropped = nullptr;
    if (internalRemoveElementAt(pos, false, &dropped) && dropped && !dropped->getDeleteStatus())
        delete dropped;
}

void LoopRowNode::setElementAt(int pos, DataValueNode& val) {
    privateSetElementAt(pos, val);
    refreshCached(pos, val);
}

void LoopRowNode::insertStringAt(int pos, const std::string& val) {
    DataValueNode temp(val);
    temp.changeToAppropriateDelimiter();
    privateInsertElementAt(pos, temp);
}

void LoopRowNode::setStringAt(int pos, const std::string& val) {
    DataValueNode temp(val);
    temp.changeToAppropriateDelimiter();
    privateSetElementAt(pos, temp);
    refreshCached(pos, temp);
}

bool LoopRowNode::insert(iterator pos, DataValueNode& v) {
    if (pos.here.lrn != this)
        return false;
    return internalInsertElementAt(pos.here.col, v, false);
}

bool LoopRowNode::insert(iterator pos, DataValueNode* v) {
    if (pos.here.lrn != this)
        return false;
    // The column has to be exact here because it also becomes the cache key: position 9 in a row
    // of 3 turns into 3, the column that the append creates.
    int col = std::clamp(pos.here.col, 0, static_cast<int>(size()));
    if (!internalInsertElementAt(col, *v, false))
        return false;
    // Once inserted, the node belongs to the row and is deleted by a flush or with the row. After
    // a false result it is still the caller's.
    v->setParent(this);
    ValCache::addToValCache(this, col, v);
    return true;
}

bool LoopRowNode::erase(iterator pos) {
    if (pos.here.lrn != this)
        return false;
    if (parent && parent->myParent())
        return false;
    removeElementAt(pos.here.col);
    return true;
}

LoopRowNode::iterator LoopRowNode::iteratorFor(const DataValueNode* ptr) {
    // Nodes are compared by address, and dereferencing makes and caches a node for each column
    // passed, so a search that fails leaves the whole row cached.
    for (iterator it = begin(); it != end(); ++it)
        if (*it == ptr)
            return it;
    return end();
}

void LoopRowNode::addValue(DVNWithPos* value) {
    // The text is copied into storage but the node is not cached, so elementAt later makes a
    // different node for this column.
    privateInsertElementAt(static_cast<int>(size()), *value);
    value->setParent(this);
}

void LoopRowNode::addInnerLoopValue(DataLoopNameListNode::Status dstat, int row, int currRow,
                                    DVNWithPos* value) {
    // Made even for STOP, so that a row whose inner loop ends at once still has an empty inner
    // table.
    if (!innerLoop)
        innerLoop = new LoopTableNode(bitFields.tFlag ? "tabulate" : "linear", true, 1);
    innerLoop->setParent(this);
    if (dstat == DataLoopNameListNode::STOP)
        return;
    innerLoop->addValue(dstat, row, currRow, value);
}

void LoopRowNode::flushValCache() {
    for (auto& [col, node] : ValCache::entriesOf(this)) {
        ValCache::removeFromValCache(this, col);
        if (!node)
            continue;
        // The storage takes the node's text and delimiter before the node is deleted. Pointers got
        // from elementAt are invalid after a flush. The inner table is not flushed here.
        privateSetElementAt(col, *node);
        if (!node->getDeleteStatus())
            delete node;
    }
}

// ---- searches, widths, children ----

List<ASTnode*>* LoopRowNode::searchForType(ASTtype type, int delim) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    if (innerLoop)
        takeHits(result, innerLoop->searchForType(type, delim));
    // Values are gathered only for a given delimiter; with the default of -1 a search for values
    // adds none from this row.
    if (type != DATAVALUENODE || delim < 0)
        return result;
    for (int c = 0; c < static_cast<int>(size()); ++c) {
        DataValueNode* node = ValCache::getFromValCache(this, c);
        bool generated = node == nullptr;
        if (generated)
            node = generateVal(c);
        if (node->myDelimType() == delim) {
            // Only matches stay cached, and they remain the row's property although the list
            // points at them. Nodes made just for the comparison are deleted below.
            ValCache::addToValCache(this, c, node);
            result->AddToEnd(node);
        } else if (generated) {
            delete node;
        }
    }
    return result;
}

int LoopRowNode::myLongestStr() const {
    int longest = 0;
    // Reads the storage only, so an edit waiting in a cached node counts after the next flush, not
    // before.
    for (int c = 0; c < static_cast<int>(size()); ++c)
        longest = std::max(longest, DataValueNode::printedWidth(textAt(c).size(),
                                                                delimFromByte(storedDelimAt(c))));
    return longest;
}

bool LoopRowNode::unlinkChild(ASTnode* child) {
    if (!child)
        return false;
    if (child == innerLoop) {
        innerLoop = nullptr;
        return true;
    }
    if (!parent || !child->isOfType(DATAVALUENODE))
        return false;
    // Only cached nodes can be children, as a column without one has nothing but bytes. Unlinking
    // a value removes its whole column, text included.
    int col = ValCache::columnOf(this, static_cast<DataValueNode*>(child));
    if (col < 0)
        return false;
    // The caller owns the value from now on; this row may delete itself when it was the last.
    privateRemoveElementAt(col, nullptr);
    return true;
}

void LoopRowNode::debugDump() {
    std::cerr << "DEBUGDUMP of LOOPROWNODE:\n";
    std::cerr << "   this = " << static_cast<const void*>(this) << ", I have " << size()
              << " elements."
              << " innerLoop = " << static_cast<const void*>(innerLoop) << "\n";
    std::cerr << "   My val is: ";
    for (unsigned char c : myVal) {
        // Low bytes, such as small delimiter codes, are shown in caret form: 1 prints as ^A and 2
        // as ^B.
        if (c <= 25)
            std::cerr << '^' << static_cast<char>(c + 64);
        else
            std::cerr << static_cast<char>(c);
    }
    std::cerr << "   MyStarts array: ";
    for (size_t i = 0; i < myStarts.size(); ++i)
        std::cerr << "[" << i << "]=" << myStarts[i] << ", ";
    std::cerr << "\n";
}
