// The read filter of the CIF reader: which data blocks and categories a read keeps,
// and after how many category starts it may stop early.
#pragma once

#include "CifString.h"
#include "ReVarCifArray.h"

class CifFileReadDef {
public:
    // How a list is used: A names what is accepted, D what is denied.
    enum type { A = 0, D = 1 };

    // Accepts everything and never stops early.
    CifFileReadDef();
    // Copies the lists and types; no early stop.
    CifFileReadDef(ReVarCifArray<CifString> blocks, ReVarCifArray<CifString> categories,
                   type blockType, type categoryType);
    ~CifFileReadDef();

    void SetDataBlockList(ReVarCifArray<CifString> list, type t);
    void SetCategoryList(ReVarCifArray<CifString> list, type t);

    // 1 when the name passes the list (compared without regard to case), else 0.
    int Datablock_OK(const char* name);
    int Category_OK(const char* name);
    // 1 when an early stop was set and that many category starts were accepted.
    int AreAllCatsRead();
    void IncreaseNumReadCats();

private:
    void SetNumCatsToRead();
    static int ListAccepts(const ReVarCifArray<CifString>& list, type t, const char* name);

    int _numCatsToRead;
    int _numReadCats;
    ReVarCifArray<CifString> _datablocklist;
    ReVarCifArray<CifString> _categorylist;
    type _datablocklisttype;
    type _categorylisttype;
};
