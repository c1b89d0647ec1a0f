// Writes every data block and table of a table file as CIF text, in insertion,
// sorted or given category order, and refuses, before writing anything, text that
// the CIF reader would not give back unchanged.
#pragma once

#include "CifString.h"
#include "CifTableStore.h"
#include "CifTextLayout.h"
#include "ReVarCifArray.h"

class ISTable;

#include <ostream>
#include <string>
#include <vector>

class CifTextWriter {
public:
    // Results of Write.
    static constexpr int WRITTEN = 1;
    // The file cannot be created, or the stream failed while writing or flushing.
    static constexpr int WRITE_FAILED = -1;
    // A block, table or column name, or a value, has no form that reads back
    // unchanged (a name with white space, a text-field line starting with ";", a line
    // end CR LF inside a text field); nothing was written and the file was not touched.
    static constexpr int NOT_WRITABLE = -2;

    // M is the maximum line length; a null nullString writes nulls as "?".
    CifTextWriter(CifTableStore& store, int maxLineLength, const char* nullString);

    int Write(const char* cifFileName, int sortFlag, int emptyTable);
    int Write(std::ostream& out, int sortFlag, int emptyTable);
    int Write(const char* cifFileName, ReVarCifArray<CifString>& categoryOrder, int emptyTable);
    int Write(std::ostream& out, ReVarCifArray<CifString>& categoryOrder, int emptyTable);

private:
    struct Entry {
        std::string name;
        ISTable* table;
    };
    struct Block {
        std::string name;
        std::vector<Entry> tables;
    };
    using Plan = std::vector<Block>;

    Plan InsertionOrder();
    Plan SortedOrder();
    Plan CategoryOrder(ReVarCifArray<CifString>& categoryOrder);
    void SortBlocks(Plan& plan);
    bool IsWritable(const Plan& plan, int emptyTable);
    bool WritePlan(CifTextSink& sink, const Plan& plan, int emptyTable);
    int WriteFile(const char* cifFileName, const Plan& plan, int emptyTable);
    int WriteStream(std::ostream& out, const Plan& plan, int emptyTable);

    CifTableStore& _store;
    int _maxLineLength;
    std::string _nullString;
};
