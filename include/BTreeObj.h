// BTreeObj: the height-balanced search tree of the table file's directory. Elements and nodes
// live in growable arrays and are addressed by position; an element keeps its position until
// the tree is cleared (deleting only flags it and unlinks its node), so a block's position
// can serve as its number. The cursor rules are part of the interface: the CIF writer walks
// the trees with Seek and GoToNext.
#pragma once

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "PCifArray.h"
#include "ReVarCifArray.h"

template <class T>
class BTreeObj {
public:
    static const int NULL_INDEX = -1;

    class Node {
    public:
        Node()
            : index(NULL_INDEX), parent(NULL_INDEX), left(NULL_INDEX), right(NULL_INDEX),
              height(0) {}
        Node(int i, int p, int h)
            : index(i), parent(p), left(NULL_INDEX), right(NULL_INDEX), height(h) {}
        Node(const Node&) = default;
        Node& operator=(const Node&) = default;
        ~Node() {}
        void DeleteElement() {}
        void Print() const { std::printf("%d %d %d %d %d\n", index, parent, left, right, height); }

        int index;
        int parent;
        int left;
        int right;
        int height;
    };

    BTreeObj() : _root(NULL_INDEX), _current(NULL_INDEX) {}
    BTreeObj(const BTreeObj&) = delete;
    BTreeObj& operator=(const BTreeObj&) = delete;
    ~BTreeObj() = default;

    // Removes every element, flag and node; positions start again at 0.
    void Clear() {
        _root = NULL_INDEX;
        _current = NULL_INDEX;
        _data.Clear();
        _deleted.Clear();
        _nodes.Clear();
    }

    // Inserts a copy of x (after any equal elements); the cursor moves to it.
    void Add(const T& x) {
        _data.Add(x);
        Link();
    }
    // The same with x itself moved in.
    void Add(T&& x) {
        T* slot = _data.AppendRaw(1);
        if (slot == nullptr) {
            Add(static_cast<const T&>(x));
            return;
        }
        ::new (static_cast<void*>(slot)) T(std::move(x));
        Link();
    }

    // Position of the first element equal to x in key order, or -1. On a miss the cursor is
    // left on the smallest greater element met on the search path (unchanged when the search
    // never went left). x is an element, or a key that compares with elements as one would.
    template <class K>
    int Seek(const K& x) {
        int n = _root;
        while (n != NULL_INDEX) {
            const int order = Order(x, _data[n]);
            if (order < 0) {
                _current = n;
                n = _nodes[n].left;
            } else if (order == 0) {
                break;
            } else {
                n = _nodes[n].right;
            }
        }
        if (n == NULL_INDEX)
            return NULL_INDEX;
        _current = n;
        int lastEqual = n;
        while (GoToPrev() == 1) {
            if (!(_data[lastEqual] == _data[_current])) {
                GoToNext();
                break;
            }
            lastEqual = _current;
        }
        return _current;
    }

private:
    // Below 0, 0 or above 0 as x orders before, with or after the element: in one comparison
    // where the key type has a three-way one (ThreeWay(key, element)), else by < and ==.
    template <class K>
    static int Order(const K& x, const T& element) {
        if constexpr (requires { ThreeWay(x, element); }) {
            return ThreeWay(x, element);
        } else {
            return x < element ? -1 : (x == element ? 0 : 1);
        }
    }

    // The element just appended to the data gets its flag and node and joins the tree.
    void Link() {
        const int k = static_cast<int>(_nodes.Length());
        _deleted.Add(0);
        if (_root == NULL_INDEX) {
            _nodes.Add(Node(k, NULL_INDEX, 1));
            _root = _current = k;
            return;
        }
        _nodes.Add(Node(k, NULL_INDEX, 1));
        Attach(k);
        _current = k;
    }

public:

    // Gives the cursor's element the value x and moves it to its place in key order; its
    // position stays, and so does the cursor.
    void ReplData(const T& x) {
        const int a = _current;
        if (a == NULL_INDEX)
            return;
        BalanceTree(Unlink(a));
        _data[a] = x;
        Node& node = _nodes[a];
        node.parent = node.left = node.right = NULL_INDEX;
        node.height = 1;
        if (_root == NULL_INDEX)
            _root = a;
        else
            Attach(a);
        _current = a;
    }

    // Deletes the cursor's element; the cursor moves to its successor (or predecessor when
    // it was the last in order). Deleting the only live element clears the tree.
    void Delete() {
        const int a = _current;
        if (a == NULL_INDEX)
            return;
        _deleted[a] = 1;
        if (GoToNext() != 1 && GoToPrev() != 1) {
            Clear();
            return;
        }
        BalanceTree(Unlink(a));
    }

    void GoFirst() {
        if (_root != NULL_INDEX)
            _current = MostLeft(_root);
    }
    void GoLast() {
        if (_root != NULL_INDEX)
            _current = MostRight(_root);
    }

    // In-order successor: 1, or -1 with the cursor unchanged when there is none.
    int GoToNext() { return Step(&Node::right, &Node::left); }
    // In-order predecessor: 1, or -1 with the cursor unchanged when there is none.
    int GoToPrev() { return Step(&Node::left, &Node::right); }

    int Current() const { return _current; }
    int Root() const { return _root; }
    T GetCurrData() { return _data[_current]; }
    T* GetCurrDataPtr() { return _current == NULL_INDEX ? nullptr : &_data[_current]; }
    ReVarCifArray<T>* Data() { return &_data; }
    ReVarPCifArray<int>* Deleted() { return &_deleted; }

    // Puts the cursor on the live element at position i (the table file renames a block by
    // position, and two blocks may share a name); out of range or deleted changes nothing.
    void SetCurrent(int i) {
        if (i >= 0 && i < static_cast<int>(_data.Length()) && _deleted[i] == 0)
            _current = i;
    }

protected:
    int H(int n) const { return n == NULL_INDEX ? 0 : _nodes[n].height; }
    void FixHeight(int n) {
        _nodes[n].height = std::max(H(_nodes[n].left), H(_nodes[n].right)) + 1;
    }
    int Balance(int n) const { return H(_nodes[n].right) - H(_nodes[n].left); }

    int MostLeft(int n) {
        while (_nodes[n].left != NULL_INDEX)
            n = _nodes[n].left;
        return n;
    }
    int MostRight(int n) {
        while (_nodes[n].right != NULL_INDEX)
            n = _nodes[n].right;
        return n;
    }

    // Heights from n towards the root, stopping where nothing changes.
    void RecomputeHeightUp(int n) {
        while (n != NULL_INDEX) {
            const int h = std::max(H(_nodes[n].left), H(_nodes[n].right)) + 1;
            if (h == _nodes[n].height)
                return;
            _nodes[n].height = h;
            n = _nodes[n].parent;
        }
    }
    // Heights of the whole subtree under n, children first.
    void RecomputeHeightDown(int n) {
        if (n == NULL_INDEX)
            return;
        RecomputeHeightDown(_nodes[n].left);
        RecomputeHeightDown(_nodes[n].right);
        FixHeight(n);
    }

    // Walks from n to the root, fixing each height and rotating wherever a subtree leans by
    // two, so the whole path is balanced again after an insertion or an unlinking.
    void BalanceTree(int n) {
        while (n != NULL_INDEX) {
            FixHeight(n);
            const int b = Balance(n);
            if (b == 2) {
                const int r = _nodes[n].right;
                if (H(_nodes[r].left) > H(_nodes[r].right))
                    DoubleRotateRL(n);
                else
                    RotateLeft(n);
                n = _nodes[n].parent; // the subtree's new top
            } else if (b == -2) {
                const int l = _nodes[n].left;
                if (H(_nodes[l].right) > H(_nodes[l].left))
                    DoubleRotateLR(n);
                else
                    RotateRight(n);
                n = _nodes[n].parent;
            }
            n = _nodes[n].parent;
        }
    }

    // u's right child r takes u's place; u becomes r's left child. Heights of both are
    // recomputed, u first.
    void RotateLeft(int u) {
        const int r = _nodes[u].right;
        const int p = _nodes[u].parent;
        ReplaceChild(p, u, r);
        const int inner = _nodes[r].left;
        _nodes[u].right = inner;
        if (inner != NULL_INDEX)
            _nodes[inner].parent = u;
        _nodes[r].left = u;
        _nodes[r].parent = p;
        _nodes[u].parent = r;
        FixHeight(u);
        FixHeight(r);
    }
    void RotateRight(int u) {
        const int l = _nodes[u].left;
        const int p = _nodes[u].parent;
        ReplaceChild(p, u, l);
        const int inner = _nodes[l].right;
        _nodes[u].left = inner;
        if (inner != NULL_INDEX)
            _nodes[inner].parent = u;
        _nodes[l].right = u;
        _nodes[l].parent = p;
        _nodes[u].parent = l;
        FixHeight(u);
        FixHeight(l);
    }
    void DoubleRotateRL(int u) {
        RotateRight(_nodes[u].right);
        RotateLeft(u);
    }
    void DoubleRotateLR(int u) {
        RotateLeft(_nodes[u].left);
        RotateRight(u);
    }

    ReVarCifArray<T> _data;
    ReVarPCifArray<int> _deleted;
    ReVarCifArray<Node> _nodes;
    int _root;
    int _current;

private:
    // The link of parent p that pointed at old now points at fresh (the root when p is none).
    void ReplaceChild(int p, int old, int fresh) {
        if (p == NULL_INDEX)
            _root = fresh;
        else if (_nodes[p].left == old)
            _nodes[p].left = fresh;
        else
            _nodes[p].right = fresh;
    }

    // Links the detached node k as a leaf where its element belongs (after equal elements)
    // and rebalances the path above it.
    void Attach(int k) {
        int n = _root;
        while (true) {
            int& link = _data[k] < _data[n] ? _nodes[n].left : _nodes[n].right;
            if (link == NULL_INDEX) {
                link = k;
                _nodes[k].parent = n;
                break;
            }
            n = link;
        }
        BalanceTree(_nodes[k].parent);
    }

    // Takes node a out of the linked tree (its own links are left as they were) and returns
    // the lowest node whose subtree changed, from which the path must be rebalanced.
    int Unlink(int a) {
        const Node node = _nodes[a];
        if (node.left == NULL_INDEX || node.right == NULL_INDEX) {
            const int child = node.left != NULL_INDEX ? node.left : node.right;
            ReplaceChild(node.parent, a, child);
            if (child != NULL_INDEX)
                _nodes[child].parent = node.parent;
            return node.parent != NULL_INDEX ? node.parent : child;
        }
        // Two children: the in-order predecessor p takes a's place.
        const int p = MostRight(node.left);
        int start = p;
        if (p != node.left) {
            const int pp = _nodes[p].parent;
            const int pl = _nodes[p].left;
            _nodes[pp].right = pl;
            if (pl != NULL_INDEX)
                _nodes[pl].parent = pp;
            _nodes[p].left = node.left;
            _nodes[node.left].parent = p;
            start = pp;
        }
        _nodes[p].right = node.right;
        _nodes[node.right].parent = p;
        _nodes[p].parent = node.parent;
        ReplaceChild(node.parent, a, p);
        return start;
    }

    // One in-order step: down the `toward` side then fully along `away`, or up to the first
    // ancestor reached from its `away` side.
    int Step(int Node::*toward, int Node::*away) {
        if (_current == NULL_INDEX)
            return -1;
        int n = _nodes[_current].*toward;
        if (n != NULL_INDEX) {
            while (_nodes[n].*away != NULL_INDEX)
                n = _nodes[n].*away;
            _current = n;
            return 1;
        }
        int child = _current;
        int p = _nodes[child].parent;
        while (p != NULL_INDEX && _nodes[p].*toward == child) {
            child = p;
            p = _nodes[p].parent;
        }
        if (p == NULL_INDEX)
            return -1;
        _current = p;
        return 1;
    }
};
