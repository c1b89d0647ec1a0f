// TblIndexObj: the ordered row index of an indexed table, a height-balanced search tree of
// key strings whose nodes live in one growable array, so a node's number is its row's number.
#ifndef TBLINDEXOBJ_H
#define TBLINDEXOBJ_H

#include "CifString.h"
#include "ItemStoreCodes.h"
#include "ReVarCifArray.h"

class FileNavigator;
class RunSink;

// How a tree orders its keys: by bytes, or by bytes after lower-casing both keys.
enum eTblIndexType { eTBL_INDEX_TYPE_OTHER = 0, eTBL_INDEX_TYPE_CIS_STRING = 1 };

class TblIndexObj {
public:
    // One key of the tree with its links; the links are node numbers, -1 for none.
    class NodeWithData {
    public:
        CifString data;
        int index;
        int parent;
        int left;
        int right;
        int height;

        NodeWithData();
        NodeWithData(const NodeWithData& src);
        NodeWithData& operator=(const NodeWithData& src);
        ~NodeWithData();
        void DeleteElement();
        void Print();
        int WriteObject(FileNavigator* nav);
        int GetObject(Word& pos, FileNavigator* nav);
        void EmitTo(RunSink& out) const;
    };

    static constexpr int NULL_INDEX = -1;
    // Result of the stored-form operations without an item store (the table's -406).
    static constexpr int NO_FILE_NAVIGATOR = -406;

    TblIndexObj();
    TblIndexObj(const TblIndexObj& src);
    TblIndexObj& operator=(const TblIndexObj& src);
    ~TblIndexObj();

    void Clear();
    void DeleteElement();

    void Add(CifString key);
    int Seek(const CifString& key);
    int InTree(const CifString& key);
    int Current() { return _current; }
    int GoFirst();
    int GoLast();
    int GoToNext();
    int GoToPrev();
    int GoToRecord(int n) { return _current = n; }
    void Delete();
    void ReplData(const CifString& key);
    int isDeleted(int n);
    int isDeleted() { return isDeleted(_current); }

    eTblIndexType GetTblIndexType() const { return static_cast<eTblIndexType>(_tblIndexType); }
    void SetTblIndexType(eTblIndexType type) { _tblIndexType = type; }

    // Both return the first failing item-store code (negative) when the store fails.
    // GetObject also answers NO_FILE_NAVIGATOR, with pos past the object and the index left
    // empty, when the stored links do not form one tree holding _numElem keys.
    int WriteObject(FileNavigator* nav);
    int GetObject(Word& pos, FileNavigator* nav, int version);
    // The items WriteObject stores, handed to a sink in their order.
    void EmitTo(RunSink& out) const;

    void PrintBTreeInorder();

    // Read-only helpers for the owning table: the number of keys in the tree, the number of
    // node slots, a slot's key, and the first node whose key does not order before key
    // (-1 when every key orders before it). None of them moves the cursor.
    int NumElements() const { return _numElem; }
    int NumNodes() const { return static_cast<int>(_nodes.Length()); }
    const CifString& KeyOf(int n) const { return _nodes[n].data; }
    int LowerBound(const CifString& key) const;
    int NextOf(int n) const;
    int PrevOf(int n) const;
    // True when a orders before b under this tree's key order.
    bool CompareData(const CifString& a, const CifString& b) const;

    // Debug check of the whole structure: links agree, keys are in order, heights are
    // exact and the tree is balanced, the count matches. 0 when sound, else a negative step.
    int CheckStructure() const;

protected:
    ReVarCifArray<TblIndexObj::NodeWithData> _nodes;
    int _root;
    int _current;
    int _numElem;
    int _tblIndexType;
    int _reserved1;
    int _reserved2;

private:
    NodeWithData& N(int n) { return _nodes[static_cast<unsigned>(n)]; }
    const NodeWithData& N(int n) const { return _nodes[static_cast<unsigned>(n)]; }
    int HeightOf(int n) const { return n < 0 ? 0 : N(n).height; }
    void FixHeight(int n);
    int MostLeft(int n) const;
    int MostRight(int n) const;
    void ReplaceChildLink(int parent, int oldChild, int newChild);
    void RotateLeft(int a);
    void RotateRight(int a);
    void RebalanceUpFrom(int start);
    void LinkAsLeaf(int n);
    int Unlink(int a);
    int Descend(const CifString& key);
    int CheckSubtree(int n, int parent, int& count) const;
    int ReadStoredNodes(Word& pos, FileNavigator* nav, int count);
    int ValidateStoredLinks();
};

#endif
