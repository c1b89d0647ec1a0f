// A table file that can write all its data blocks and tables as CIF text and check
// its data against a dictionary held in another such file.
#pragma once

#include "CifString.h"
#include "CifTableStore.h"
#include "ReVarCifArray.h"
#include "TblFileObj.h"

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

class CifFileObjBase : public TblFileObj {
public:
    // Opens the table file objFileName in openMode (the result is not reported, as
    // with the table file); maxLineLength is the CIF line length (140 everywhere),
    // nullChar the text of null values ("?" everywhere).
    CifFileObjBase(const char* objFileName, int openMode, int maxLineLength, const char* nullChar,
                   int verbose, int caseSense);
    // Opens nothing: the reader's form.
    explicit CifFileObjBase(int caseSense);
    ~CifFileObjBase() override;

    void Clear();
    void Reset();

    // Writes every block and table as CIF text. Results: 1 written; -1 the file
    // cannot be created or the stream failed (a full disk, a missing folder); -2 some
    // name or value has no CIF form that reads back unchanged, nothing was written
    // (see CifTextWriter).
    int Write(const char* cifFileName, int sortFlag, int emptyTable);
    int Write(std::ostream& out, int sortFlag, int emptyTable);
    int Write(const char* cifFileName, ReVarCifArray<CifString>& categoryOrder, int emptyTable);
    int Write(std::ostream& out, ReVarCifArray<CifString>& categoryOrder, int emptyTable);

    // Checks this file's data against the dictionary; findings go to "Diagnostics.log".
    // 1 only when nothing wrong was found.
    int DataChecking(CifFileObjBase* dictionary);

    // Item name "_category.keyword" split into a caller buffer, which must hold the
    // item name's length plus one; 1 when found, else 0 (see CifTextLayout).
    static int GetCategoryNameFromItemName(char* category, const char* itemName);
    static int GetKeywordFromItemName(char* keyword, const char* itemName);

    // The table file seen by the CIF reader, writer and checks.
    CifTableStore& Store() { return _store; }

protected:
    int WriteSort(std::ostream& out, int emptyTable);
    int WriteUnSort(std::ostream& out, int emptyTable);
    int MandatoryCategoryChecking(CifFileObjBase* data, CifFileObjBase* dictionary,
                                  std::ofstream& log);
    int ItemsChecking(CifFileObjBase* data, CifFileObjBase* dictionary, std::ofstream& log);
    void ConvertEscapedString(CifString& in, CifString& out);

    FILE* _cifIn = nullptr;
    int _maxCifLineLength = 140;
    char* _nullString = nullptr;
    int _verbose = 0;

private:
    // Forwards the store operations to this table file.
    class FileStore : public CifTableStore {
    public:
        explicit FileStore(TblFileObj& file) : _file(file) {}
        int WriteTable(ISTable* t, const char* blockName, const char* tableName) override;
        int IsTablePresent(const char* blockName, const char* tableName) override;
        ISTable* GetTable(const char* blockName, const char* tableName) override;
        ISTable* GetTablePtr(const char* blockName, const char* tableName) override;
        CifString AddDataBlock(const char* blockName) override;
        void SetDataBlock(const char* blockName) override;
        const char* GetDataBlock() override;
        int GetCaseSensitivity() override;
        std::vector<std::string> BlockNames() override;
        std::vector<std::string> TableNames(const std::string& blockName) override;
        void ListTables(CifTableVisitor& visitor) override;

    private:
        TblFileObj& _file;
    };

    FileStore _store{*this};
};
