// TblIndexObj: the AVL row index of the indexed table. Heights are kept exact along every
// changed path, so each add, delete and key replacement costs O(log n).
#include "TblIndexObj.h"

#include "RunSink.h"

#include "FileNavigator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Text handed out by the item store comes from the C allocator.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using CText = std::unique_ptr<char, FreeDeleter>;

// Byte order of two keys: unsigned bytes, a string's end reading as byte 0.
int CompareBytes(const CifString& a, const CifString& b) {
    const unsigned la = a.Length();
    const unsigned lb = b.Length();
    const unsigned m = std::min(la, lb);
    const auto* pa = reinterpret_cast<const unsigned char*>(a.Text());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.Text());
    // With no common bytes memcmp is skipped, so the text pointer of an empty key is never handed
    // to it, and the byte after the common part decides.
    const int r = m ? std::memcmp(pa, pb, m) : 0;
    if (r != 0)
        return r < 0 ? -1 : 1;
    // One byte past the common part settles the rest: for "ab" and "abc" m is 2, ca is 0 and cb is
    // 'c', so the shorter key sorts first.
    const unsigned ca = m < la ? pa[m] : 0;
    const unsigned cb = m < lb ? pb[m] : 0;
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

// The same order after lower-casing both keys (C locale tolower, byte by byte).
int CompareLowered(const CifString& a, const CifString& b) {
    const unsigned la = a.Length();
    const unsigned lb = b.Length();
    const unsigned m = std::min(la, lb);
    // tolower accepts only EOF and values an unsigned char can hold, so bytes from 128 up must not
    // reach it as negative chars.
    const auto* pa = reinterpret_cast<const unsigned char*>(a.Text());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.Text());
    for (unsigned i = 0; i < m; ++i) {
        const int ca = std::tolower(pa[i]);
        const int cb = std::tolower(pb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    const int ca = m < la ? std::tolower(pa[m]) : 0;
    const int cb = m < lb ? std::tolower(pb[m]) : 0;
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

// Equality is by exact bytes whatever the index type: "Abc" and "abc" tie under CompareLowered but
// are different keys here.
bool SameBytes(const CifString& a, const CifString& b) {
    return CompareBytes(a, b) == 0;
}

} // namespace

// ---------------------------------------------------------------- NodeWithData

TblIndexObj::NodeWithData::NodeWithData()
    : data(1, 1), index(NULL_INDEX), parent(NULL_INDEX), left(NULL_INDEX), right(NULL_INDEX),
      height(0) {}

TblIndexObj::NodeWithData::NodeWithData(const NodeWithData& src)
    : data(src.data), index(src.index), parent(src.parent), left(src.left), right(src.right),
      height(src.height) {}

TblIndexObj::NodeWithData& TblIndexObj::NodeWithData::operator=(const NodeWithData& src) {
    data = src.data;
    index = src.index;
    parent = src.parent;
    left = src.left;
    right = src.right;
    height = src.height;
    return *this;
}

TblIndexObj::NodeWithData::~NodeWithData() = default;

// Resets the key alone; the links, index and height keep their values.
void TblIndexObj::NodeWithData::DeleteElement() {
    data = CifString(1, 1);
}

void TblIndexObj::NodeWithData::Print() {
    std::printf("data  = %s\n", data.Text());
    std::printf("   index  = %d\n", index);
    std::printf("   parent = %d\n", parent);
    std::printf("   left   = %d\n", left);
    std::printf("   right  = %d\n", right);
    std::printf("   height = %d\n", height);
}

int TblIndexObj::NodeWithData::WriteObject(FileNavigator* nav) {
    if (nav == nullptr)
        return NO_FILE_NAVIGATOR;
    RunAppender out(nav);
    EmitTo(out);
    return out.Result();
}

// Six items in a fixed order, the key and then five words. GetObject reads them by offset, so a
// change to the order or number here must be made there as well.
void TblIndexObj::NodeWithData::EmitTo(RunSink& out) const {
    out.String(data.Text());
    for (int w : {index, parent, left, right, height})
        out.WordItem(w);
}

int TblIndexObj::NodeWithData::GetObject(Word& pos, FileNavigator* nav) {
    if (nav == nullptr)
        return NO_FILE_NAVIGATOR;
    int err = 0;
    // The holder frees the text on every return below, including the error ones.
    CText text(nav->GetString(pos, err));
    if (err != 0)
        return err;
    data = CifString(text ? text.get() : "", 1);
    int* fields[] = {&index, &parent, &left, &right, &height};
    for (int i = 0; i < 5; ++i) {
        *fields[i] = nav->GetWord(pos + 1 + i, err);
        if (err != 0)
            return err;
    }
    // pos moves only after all six items were read, so after a failure it still points at this
    // node's key.
    pos += 6;
    return 0;
}

// ---------------------------------------------------------------- construction

TblIndexObj::TblIndexObj()
    : _root(NULL_INDEX), _current(NULL_INDEX), _numElem(0), _tblIndexType(0), _reserved1(0),
      _reserved2(0) {}

TblIndexObj::TblIndexObj(const TblIndexObj& src)
    : _nodes(src._nodes), _root(src._root), _current(src._current), _numElem(src._numElem),
      _tblIndexType(src._tblIndexType), _reserved1(src._reserved1), _reserved2(src._reserved2) {}

TblIndexObj& TblIndexObj::operator=(const TblIndexObj& src) {
    // On self-assignment CopyN would be given the array's own buffer as its source.
    if (this == &src)
        return *this;
    // Slots of removed keys are copied too: the links and the cursor are slot numbers and hold
    // only if every slot keeps its place.
    _nodes.CopyN(src._nodes.Data(), src._nodes.Length());
    _root = src._root;
    _current = src._current;
    _numElem = src._numElem;
    _tblIndexType = src._tblIndexType;
    _reserved1 = src._reserved1;
    _reserved2 = src._reserved2;
    return *this;
}

TblIndexObj::~TblIndexObj() = default;

// Besides dropping the nodes this sets _tblIndexType to 0, so a chosen key order has to be set
// again before keys are added.
void TblIndexObj::Clear() {
    _root = NULL_INDEX;
    _current = NULL_INDEX;
    _numElem = 0;
    _tblIndexType = 0;
    _reserved1 = 0;
    _reserved2 = 0;
    _nodes.Clear();
}

// Unlike Clear, keeps _tblIndexType, so keys added afterwards sort by the same rule as before.
void TblIndexObj::DeleteElement() {
    _nodes.Clear();
    _root = NULL_INDEX;
    _current = NULL_INDEX;
    _numElem = 0;
}

// ---------------------------------------------------------------- order and navigation

bool TblIndexObj::CompareData(const CifString& a, const CifString& b) const {
    // A strict "less than": two keys tie when neither call order gives true. Any type other than
    // the case-insensitive one falls back to byte order.
    if (_tblIndexType == eTBL_INDEX_TYPE_CIS_STRING)
        return CompareLowered(a, b) < 0;
    return CompareBytes(a, b) < 0;
}

int TblIndexObj::MostLeft(int n) const {
    if (n < 0)
        return NULL_INDEX;
    while (N(n).left != NULL_INDEX)
        n = N(n).left;
    return n;
}

int TblIndexObj::MostRight(int n) const {
    if (n < 0)
        return NULL_INDEX;
    while (N(n).right != NULL_INDEX)
        n = N(n).right;
    return n;
}

// In-order successor, found through the parent links without a stack. It relies on the links of n
// being live, so it has to be asked before n is unlinked.
int TblIndexObj::NextOf(int n) const {
    if (n < 0 || _root == NULL_INDEX)
        return NULL_INDEX;
    if (N(n).right != NULL_INDEX)
        return MostLeft(N(n).right);
    // Without a right subtree the successor is the first ancestor reached from its left side.
    // Climbing out of the largest key passes the root and gives NULL_INDEX.
    int child = n;
    int up = N(n).parent;
    while (up != NULL_INDEX && N(up).right == child) {
        child = up;
        up = N(up).parent;
    }
    return up;
}

// Mirror image of NextOf: the rightmost node of the left subtree, else the first ancestor reached
// from its right side.
int TblIndexObj::PrevOf(int n) const {
    if (n < 0 || _root == NULL_INDEX)
        return NULL_INDEX;
    if (N(n).left != NULL_INDEX)
        return MostRight(N(n).left);
    int child = n;
    int up = N(n).parent;
    while (up != NULL_INDEX && N(up).left == child) {
        child = up;
        up = N(up).parent;
    }
    return up;
}

int TblIndexObj::GoFirst() {
    if (_root == NULL_INDEX)
        return NULL_INDEX;
    return _current = MostLeft(_root);
}

int TblIndexObj::GoLast() {
    if (_root == NULL_INDEX)
        return NULL_INDEX;
    return _current = MostRight(_root);
}

// At the last key the cursor stays where it is and only the return value tells the end; GoToPrev
// does the same at the first key.
int TblIndexObj::GoToNext() {
    const int next = NextOf(_current);
    if (next == NULL_INDEX)
        return NULL_INDEX;
    return _current = next;
}

int TblIndexObj::GoToPrev() {
    const int prev = PrevOf(_current);
    if (prev == NULL_INDEX)
        return NULL_INDEX;
    return _current = prev;
}

// First node in key order whose key is not less than key, without moving the cursor. With d over b
// and f, searching "c" notes d, goes left to b, finds b smaller and returns d. NULL_INDEX means
// that every key is smaller.
int TblIndexObj::LowerBound(const CifString& key) const {
    int best = NULL_INDEX;
    int n = _root;
    while (n != NULL_INDEX) {
        if (CompareData(N(n).data, key)) {
            n = N(n).right;
        } else {
            best = n;
            n = N(n).left;
        }
    }
    return best;
}

// The descent shared by Seek and InTree: the cursor follows the last left turn.
int TblIndexObj::Descend(const CifString& key) {
    int n = _root;
    while (n != NULL_INDEX) {
        if (CompareData(key, N(n).data)) {
            // After a miss the cursor therefore rests on the smallest key above the one sought:
            // with d over b and f, searching "e" fails but leaves it on f. If no left turn was
            // taken, as for "z", the cursor is unchanged.
            _current = n;
            n = N(n).left;
        } else if (SameBytes(key, N(n).data)) {
            return n;
        } else {
            n = N(n).right;
        }
    }
    return NULL_INDEX;
}

// A miss returns NULL_INDEX, yet the cursor may have moved in Descend.
int TblIndexObj::Seek(const CifString& key) {
    const int found = Descend(key);
    if (found == NULL_INDEX)
        return NULL_INDEX;
    _current = found;
    // Descend stops at whichever equal key lies highest in the tree, so step back to the first of
    // the run in key order.
    for (int prev = PrevOf(_current); prev != NULL_INDEX && SameBytes(N(prev).data, key);
         prev = PrevOf(prev))
        _current = prev;
    return _current;
}

// Answers 1 or 0 and, unlike Seek, leaves the cursor on the equal key that Descend met first,
// which need not be the first of its run.
int TblIndexObj::InTree(const CifString& key) {
    const int found = Descend(key);
    if (found == NULL_INDEX)
        return 0;
    _current = found;
    return 1;
}

// Slots are not reused after a removal, so a slot number may name a key no longer in the tree.
// Numbers out of range count as deleted.
int TblIndexObj::isDeleted(int n) {
    if (n < 0 || n >= NumNodes())
        return 1;
    if (n == _root)
        return 0;
    const int p = N(n).parent;
    if (p < 0 || p >= NumNodes())
        return 1;
    // Unlink leaves the slot's own parent field as it was, so a removed node is known by a parent
    // that no longer links back to it.
    return (N(p).left == n || N(p).right == n) ? 0 : 1;
}

// ---------------------------------------------------------------- balancing

void TblIndexObj::FixHeight(int n) {
    // Correct only if both children's heights already are, hence the bottom-up order in all
    // callers. A leaf gets 1, the value CheckSubtree expects.
    N(n).height = std::max(HeightOf(N(n).left), HeightOf(N(n).right)) + 1;
}

// Redirects whatever pointed at oldChild, the root included. If it is not the left child it is
// taken to be the right one, so oldChild must still be linked under parent.
void TblIndexObj::ReplaceChildLink(int parent, int oldChild, int newChild) {
    if (parent == NULL_INDEX) {
        _root = newChild;
    } else if (N(parent).left == oldChild) {
        N(parent).left = newChild;
    } else {
        N(parent).right = newChild;
    }
}

// Lifts the right child b over a; a must have one. b's left subtree lies between the two keys and
// moves under a, so the key order is kept. Heights are left to the caller.
void TblIndexObj::RotateLeft(int a) {
    const int b = N(a).right;
    N(a).right = N(b).left;
    if (N(b).left != NULL_INDEX)
        N(N(b).left).parent = a;
    N(b).parent = N(a).parent;
    // Must run before a's parent is overwritten with b below, while a still names the node above
    // the pair.
    ReplaceChildLink(N(a).parent, a, b);
    N(b).left = a;
    N(a).parent = b;
}

void TblIndexObj::RotateRight(int a) {
    const int b = N(a).left;
    N(a).left = N(b).right;
    if (N(b).right != NULL_INDEX)
        N(N(b).right).parent = a;
    N(b).parent = N(a).parent;
    ReplaceChildLink(N(a).parent, a, b);
    N(b).right = a;
    N(a).parent = b;
}

// Walks from start to the root, making each height exact and rotating where a node's
// subtrees differ by two; the rotation rule (single or double) is the classic one.
void TblIndexObj::RebalanceUpFrom(int start) {
    // Adding or removing one node changes a balanced subtree's height by at most one, so a
    // difference of two is the largest met here.
    for (int n = start; n != NULL_INDEX; n = N(n).parent) {
        FixHeight(n);
        const int balance = HeightOf(N(n).right) - HeightOf(N(n).left);
        if (balance == 2) {
            const int r = N(n).right;
            // A right child leaning left needs the double rotation. Adding a, c, b gives a -> c ->
            // b: c is first turned below b, then a is rotated left, leaving b over a and c. A tie
            // takes the single rotation.
            if (HeightOf(N(r).left) > HeightOf(N(r).right)) {
                RotateRight(r);
                FixHeight(r);
            }
            RotateLeft(n);
        } else if (balance == -2) {
            const int l = N(n).left;
            if (HeightOf(N(l).right) > HeightOf(N(l).left)) {
                RotateLeft(l);
                FixHeight(l);
            }
            RotateRight(n);
        } else {
            continue;
        }
        // n moved one level down; its new parent is the rotated subtree's top.
        FixHeight(n);
        // n and its sibling must be exact before top, whose height is computed from theirs; the
        // loop then goes on from top's parent.
        const int top = N(n).parent;
        const int other = N(top).left == n ? N(top).right : N(top).left;
        if (other != NULL_INDEX)
            FixHeight(other);
        FixHeight(top);
        n = top;
    }
}

// Links node n (its key set, its links cleared) into the tree as a new leaf.
void TblIndexObj::LinkAsLeaf(int n) {
    N(n).left = NULL_INDEX;
    N(n).right = NULL_INDEX;
    if (_root == NULL_INDEX) {
        N(n).parent = NULL_INDEX;
        N(n).height = 1;
        _root = n;
        return;
    }
    int p = _root;
    for (;;) {
        // next is a reference to the parent's link field, so assigning n below hooks the leaf in.
        // Equal keys go right, which places a new key after those equal to it.
        int& next = CompareData(N(n).data, N(p).data) ? N(p).left : N(p).right;
        if (next == NULL_INDEX) {
            next = n;
            break;
        }
        p = next;
    }
    N(n).parent = p;
    // A placeholder: RebalanceUpFrom starts at n itself and sets the real height first.
    N(n).height = 0;
    RebalanceUpFrom(n);
}

// Takes node a out of the tree (its slot and its own links stay) and returns the lowest
// node whose subtree changed, from which heights and balance must be restored.
int TblIndexObj::Unlink(int a) {
    const int parent = N(a).parent;
    const int left = N(a).left;
    const int right = N(a).right;
    if (left == NULL_INDEX || right == NULL_INDEX) {
        const int child = left != NULL_INDEX ? left : right;
        if (child != NULL_INDEX)
            N(child).parent = parent;
        ReplaceChildLink(parent, a, child);
        // Without a parent, a was the root and its only child has taken over, so the walk starts
        // there; NULL_INDEX means the tree is now empty.
        return parent != NULL_INDEX ? parent : child;
    }
    // With two children, a is replaced by its in-order predecessor s, which has no right child and
    // so can take over a's right subtree.
    const int s = MostRight(left);
    int start = s;
    if (s != left) {
        const int sp = N(s).parent;
        N(sp).right = N(s).left;
        if (N(s).left != NULL_INDEX)
            N(N(s).left).parent = sp;
        N(s).left = left;
        N(left).parent = s;
        // s left a gap under sp, the lowest place that changed. Removing d from d(b(a,c),f) lifts
        // c to the top and returns b; the walk up from b then also corrects c.
        start = sp;
    }
    N(s).right = right;
    N(right).parent = s;
    N(s).parent = parent;
    ReplaceChildLink(parent, a, s);
    return start;
}

// ---------------------------------------------------------------- changes

void TblIndexObj::Add(CifString key) {
    ++_numElem;
    NodeWithData node;
    node.data = key;
    // The key's number is its slot, taken before the array grows. NumNodes counts removed slots
    // too, while _numElem counts only keys in the tree.
    const int n = NumNodes();
    node.index = n;
    _nodes.Add(node);
    LinkAsLeaf(n);
    _current = n;
}

void TblIndexObj::Delete() {
    const int a = _current;
    if (a == NULL_INDEX || isDeleted(a))
        return;
    --_numElem;
    // Chosen while a is still linked, since its neighbours are found through its links. From a, b,
    // c, deleting b moves the cursor to c, and deleting c moves it to b.
    int next = NextOf(a);
    if (next == NULL_INDEX)
        next = PrevOf(a);
    if (next == NULL_INDEX) {
        // The last key leaves: the tree is empty but every slot keeps its number, so the
        // next added key still gets the number of its row.
        _root = NULL_INDEX;
        _current = NULL_INDEX;
        _numElem = 0;
        return;
    }
    RebalanceUpFrom(Unlink(a));
    _current = next;
}

// Changes the key under the cursor but keeps its slot number. The node must leave the tree before
// its key changes, or it would sit out of order, and is then linked again at its new place.
void TblIndexObj::ReplData(const CifString& key) {
    const int n = _current;
    if (n == NULL_INDEX || isDeleted(n))
        return;
    if (n == _root && N(n).left == NULL_INDEX && N(n).right == NULL_INDEX)
        _root = NULL_INDEX;
    else
        RebalanceUpFrom(Unlink(n));
    _current = n;
    N(n).data = key;
    LinkAsLeaf(n);
}

// ---------------------------------------------------------------- stored form

int TblIndexObj::WriteObject(FileNavigator* nav) {
    if (nav == nullptr)
        return NO_FILE_NAVIGATOR;
    RunAppender out(nav);
    EmitTo(out);
    return out.Result();
}

// Seven words, then six items for each slot, removed ones included: two slots take 7 + 12 = 19
// items.
void TblIndexObj::EmitTo(RunSink& out) const {
    out.WordItem(_root);
    out.CursorWord(_current);
    for (int w : {_numElem, _tblIndexType, _reserved1, _reserved2, NumNodes()})
        out.WordItem(w);
    for (unsigned i = 0; i < _nodes.Length(); ++i)
        _nodes[i].EmitTo(out);
}

// Nodes are appended, so the array must be empty beforehand for the stored slot numbers to match.
int TblIndexObj::ReadStoredNodes(Word& pos, FileNavigator* nav, int count) {
    for (int i = 0; i < count; ++i) {
        NodeWithData node;
        const int code = node.GetObject(pos, nav);
        if (code != 0)
            return code;
        _nodes.Add(node);
    }
    return 0;
}

// A stored tree is used only when its links form one tree over valid slots holding
// _numElem keys in key order; its heights are then recomputed, since older writers left
// some stale.
int TblIndexObj::ValidateStoredLinks() {
    const int m = NumNodes();
    const auto inRange = [m](int n) { return n >= NULL_INDEX && n < m; };
    if (!inRange(_root) || !inRange(_current))
        return -1;
    // Every slot is checked before a link is followed, so the walks below cannot index outside the
    // array.
    for (int i = 0; i < m; ++i) {
        const NodeWithData& nd = N(i);
        if (!inRange(nd.parent) || !inRange(nd.left) || !inRange(nd.right))
            return -1;
    }
    if (_root == NULL_INDEX)
        return _numElem == 0 ? 0 : -1;
    if (N(_root).parent != NULL_INDEX)
        return -1;
    std::vector<char> seen(static_cast<size_t>(m), 0);
    std::vector<int> preorder;
    std::vector<int> stack{_root};
    seen[static_cast<size_t>(_root)] = 1;
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        preorder.push_back(n);
        for (int c : {N(n).left, N(n).right}) {
            if (c == NULL_INDEX)
                continue;
            // A child seen twice or naming another parent means a loop or a shared subtree. This
            // check also guarantees that the walk ends.
            if (seen[static_cast<size_t>(c)] || N(c).parent != n)
                return -1;
            seen[static_cast<size_t>(c)] = 1;
            stack.push_back(c);
        }
    }
    if (static_cast<int>(preorder.size()) != _numElem)
        return -1;
    // Searches descend by key order, so the keys must follow it.
    for (int prev = MostLeft(_root), n = NextOf(prev); n != NULL_INDEX; prev = n, n = NextOf(n))
        if (CompareData(N(n).data, N(prev).data))
            return -1;
    // Reversed preorder reaches children before their parents, as FixHeight requires.
    for (auto it = preorder.rbegin(); it != preorder.rend(); ++it)
        FixHeight(*it);
    // A cursor on a removed slot does not spoil the tree; it is merely dropped.
    if (_current != NULL_INDEX && isDeleted(_current))
        _current = NULL_INDEX;
    return 0;
}

// Reads what EmitTo wrote and moves pos along. The key order type has to be set before the nodes
// are validated, because the order check compares by it.
int TblIndexObj::GetObject(Word& pos, FileNavigator* nav, int version) {
    if (nav == nullptr)
        return NO_FILE_NAVIGATOR;
    int err = 0;
    // After the first error the remaining calls do nothing, so one test of err covers the whole
    // head.
    const auto next = [&](int& field) {
        if (err == 0)
            field = nav->GetWord(pos++, err);
    };
    next(_root);
    next(_current);
    next(_numElem);
    // Only version 4 stores these three words; for other versions the fields keep the values they
    // had.
    if (version == 4) {
        next(_tblIndexType);
        next(_reserved1);
        next(_reserved2);
    }
    int count = 0;
    next(count);
    if (err != 0)
        return err;
    if (count < 0)
        return INDEX_OUT_OF_RANGE; // the nodes cannot be found
    const int code = ReadStoredNodes(pos, nav, count);
    if (code != 0)
        return code;
    if (ValidateStoredLinks() != 0) {
        // Read whole (pos is past it) but unusable: the index is left empty.
        Clear();
        return NO_FILE_NAVIGATOR;
    }
    return 0;
}

// ---------------------------------------------------------------- printing and checks

void TblIndexObj::PrintBTreeInorder() {
    for (int n = MostLeft(_root); n != NULL_INDEX; n = NextOf(n))
        N(n).Print();
}

// Recomputes heights from the links and compares them with the stored ones, adding each node
// visited to count. The parent test also stops links that loop back, since a node names just one
// parent and the root none.
int TblIndexObj::CheckSubtree(int n, int parent, int& count) const {
    if (n == NULL_INDEX)
        return 0;
    if (n < 0 || n >= NumNodes() || N(n).parent != parent || N(n).index != n)
        return -1;
    ++count;
    const int hl = CheckSubtree(N(n).left, n, count);
    const int hr = CheckSubtree(N(n).right, n, count);
    if (hl < 0 || hr < 0)
        return -1;
    if (N(n).height != std::max(hl, hr) + 1 || std::abs(hl - hr) > 1)
        return -2;
    return N(n).height;
}

int TblIndexObj::CheckStructure() const {
    int count = 0;
    const int h = CheckSubtree(_root, NULL_INDEX, count);
    if (h == -1)
        return -1;
    if (h == -2)
        return -2;
    // Fewer or more linked nodes than _numElem gives -3.
    if (count != _numElem)
        return -3;
    int prev = NULL_INDEX;
    for (int n = MostLeft(_root); n != NULL_INDEX; n = NextOf(n)) {
        // Only a key strictly below its predecessor breaks the order; equal neighbours are
        // allowed.
        if (prev != NULL_INDEX && CompareData(N(n).data, N(prev).data))
            return -4;
        prev = n;
    }
    // The cursor is tested for range only, so one resting on a removed slot passes.
    if (_current != NULL_INDEX && (_current < 0 || _current >= NumNodes()))
        return -5;
    return 0;
}
