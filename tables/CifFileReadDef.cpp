// The CIF read filter: accept or deny lists of data blocks and categories, and the
// count of category starts after which a read of accepted lists stops.
#include "CifFileReadDef.h"

#include <strings.h>

// A count of -1 means that the number of categories to read is unknown, so AreAllCatsRead answers
// 0 and IncreaseNumReadCats counts nothing. The empty lists accept every name.
CifFileReadDef::CifFileReadDef()
    : _numCatsToRead(-1), _numReadCats(0), _datablocklisttype(A), _categorylisttype(A) {}

CifFileReadDef::CifFileReadDef(ReVarCifArray<CifString> blocks, ReVarCifArray<CifString> categories,
                               type blockType, type categoryType)
    : _numCatsToRead(-1), _numReadCats(0), _datablocklist(blocks), _categorylist(categories),
      _datablocklisttype(blockType), _categorylisttype(categoryType) {}

CifFileReadDef::~CifFileReadDef() = default;

void CifFileReadDef::SetDataBlockList(ReVarCifArray<CifString> list, type t) {
    _datablocklist = list;
    _datablocklisttype = t;
    SetNumCatsToRead();
}

void CifFileReadDef::SetCategoryList(ReVarCifArray<CifString> list, type t) {
    _categorylist = list;
    _categorylisttype = t;
    SetNumCatsToRead();
}

// Only two accept lists give a known number of categories to read.
void CifFileReadDef::SetNumCatsToRead() {
    // Blocks times categories: 2 blocks and 3 categories give 6. An empty list or a deny list sets
    // no upper bound, so the count goes back to -1.
    if (_datablocklisttype != D && _categorylisttype != D && _datablocklist.Length() > 0 &&
        _categorylist.Length() > 0) {
        _numCatsToRead = static_cast<int>(_categorylist.Length() * _datablocklist.Length());
    } else {
        _numCatsToRead = -1;
    }
}

int CifFileReadDef::ListAccepts(const ReVarCifArray<CifString>& list, type t, const char* name) {
    // An empty list accepts everything, whichever type it has.
    if (list.Length() == 0) {
        return 1;
    }
    bool listed = false;
    for (unsigned i = 0; i < list.Length() && !listed; ++i) {
        // Names match without regard to case, and the loop stops at the first match.
        listed = strcasecmp(list[i].Text(), name) == 0;
    }
    // For type A a listed name passes; for any other type an unlisted one does. With type D and a
    // list holding "abc", "ABC" gives 0 and "xyz" gives 1.
    return listed == (t == A) ? 1 : 0;
}

int CifFileReadDef::Datablock_OK(const char* name) {
    return ListAccepts(_datablocklist, _datablocklisttype, name);
}

int CifFileReadDef::Category_OK(const char* name) {
    return ListAccepts(_categorylist, _categorylisttype, name);
}

int CifFileReadDef::AreAllCatsRead() {
    // CifParser asks this before it counts a category, so with a count of 6 the read ends at the
    // category start after the sixth accepted one.
    return _numCatsToRead != -1 && _numCatsToRead == _numReadCats ? 1 : 0;
}

void CifFileReadDef::IncreaseNumReadCats() {
    if (_numCatsToRead != -1) {
        ++_numReadCats;
    }
}
