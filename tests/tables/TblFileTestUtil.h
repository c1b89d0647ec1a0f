// Helpers of the table file tests: tables from literals and back to text, name lists handed
// out by the file object, the directory read straight from the item store, and a probe that
// opens the file object's slots.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "FileNavigator.h"
#include "ISTable.h"
#include "TblFileObj.h"

namespace tblfile_test {

// A new table with the given columns and rows of cells.
inline ISTable* MakeTable(const char* name, const std::vector<std::string>& cols,
                          const std::vector<std::vector<std::string>>& rows) {
    auto* t = new ISTable(name, 0);
    for (const auto& c : cols)
        t->AddColumn(c.c_str());
    for (const auto& r : rows) {
        t->AddRow();
        ReVarCifArray<CifString> values;
        for (const auto& v : r)
            values.Add(CifString(v.c_str()));
        t->FillRow(values, t->GetNumRows() - 1);
    }
    return t;
}

// "name:col,col" followed by one "cell|cell" text per live row; "<null>" for no table.
inline std::vector<std::string> Dump(ISTable* t) {
    if (t == nullptr)
        return {"<null>"};
    std::string head = std::string(t->GetName()) + ":";
    for (int c = 0; c < t->GetNumColumns(); ++c) {
        ReVarCifArray<CifString>* names = t->GetColumnNames();
        head += (c ? "," : "") + std::string((*names)[static_cast<unsigned>(c)].Text());
        delete names;
    }
    std::vector<std::string> out{head};
    for (int row = 0; row < t->GetNumRows(); ++row) {
        std::string line;
        for (int c = 0; c < t->GetNumColumns(); ++c) {
            CifString v;
            t->GetCell(v, c, row);
            line += (c ? "|" : "") + std::string(v.Text());
        }
        out.push_back(line);
    }
    return out;
}

// Texts of a name list handed out by the file object, which is released.
inline std::vector<std::string> TakeNames(char** names, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        out.emplace_back(names[i]);
        delete[] names[i];
    }
    delete[] names;
    return out;
}

inline std::vector<std::string> TableNames(TblFileObj& f) {
    int n = 0;
    char** names = f.GetTableNames(n);
    return TakeNames(names, n);
}

inline std::vector<std::string> TableNames(TblFileObj& f, const char* block) {
    int n = 0;
    char** names = f.GetTableNames(block, n);
    return TakeNames(names, n);
}

inline std::vector<std::string> BlockNames(TblFileObj& f) {
    int n = 0;
    char** names = f.GetBlockNames(n);
    return TakeNames(names, n);
}

inline std::string TakeText(char* text) {
    std::string out = text != nullptr ? text : "<null>";
    delete[] text;
    return out;
}

// The last seven items of a table file, read with the item store alone.
struct Directory {
    int rc = 0;
    Word items = 0;
    std::vector<std::vector<std::string>> strings; // ids, names, block ids, block names
    std::vector<std::vector<Word>> words;          // table order, block order, first items
};

inline Directory ReadDirectory(const std::string& path) {
    Directory d;
    FileNavigator nav;
    d.rc = nav.OpenFile(path.c_str(), READ_MODE, 0);
    if (d.rc == 0)
        d.rc = nav.ReadFileHeader();
    d.items = nav.GetNumItems();
    if (d.rc != 0 || d.items < 7) {
        d.rc = d.rc != 0 ? d.rc : -1;
        return d;
    }
    for (Word i = d.items - 7; i < d.items - 3; ++i) {
        uWord n = 0;
        int err = 0;
        char** texts = nav.GetStrings(i, n, err);
        std::vector<std::string> list;
        for (uWord k = 0; k < n; ++k) {
            list.emplace_back(texts[k]);
            std::free(texts[k]);
        }
        std::free(texts);
        d.strings.push_back(list);
        d.rc = d.rc != 0 ? d.rc : err;
    }
    for (Word i = d.items - 3; i < d.items; ++i) {
        uWord n = 0;
        int err = 0;
        Word* values = nav.GetWords(i, n, err);
        d.words.emplace_back(values, values + n);
        std::free(values);
        d.rc = d.rc != 0 ? d.rc : err;
    }
    return d;
}

// Opens the slots and a few helpers of the file object.
struct FileProbe : TblFileObj {
    using TblFileObj::_BuildTableId;
    using TblFileObj::_fileIndex;
    using TblFileObj::_GetExternalBlockName;
    using TblFileObj::_GetIndexFromId;
    using TblFileObj::_GetInternalBlockId;
    using TblFileObj::_lastTableInMem;
    using TblFileObj::_tablesAllocated;
    using TblFileObj::_WriteTable;

    explicit FileProbe(int caseSense = 0) : TblFileObj(caseSense) {}
    FileProbe(const std::string& path, int mode, int caseSense = 0)
        : TblFileObj(path.c_str(), mode, caseSense) {}

    ISTable* Slot(int i) { return _tableObjs[static_cast<std::size_t>(i)].get(); }
    // The directory entry of a table, found by id.
    TableInfo* EntryOf(const char* id) {
        const int pos = _GetIndexFromId(id);
        return pos < 0 ? nullptr : &(*_fileIndex.tables.Data())[static_cast<unsigned>(pos)];
    }
};

} // namespace tblfile_test
