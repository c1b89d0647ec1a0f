// Writes every data block and table of a table file as CIF text, in insertion,
// sorted or given category order, and refuses, before writing anything, text that
// the CIF reader would not give back unchanged.
#pragma once

#include "CifString.h"
#include "CifTableStore.h"
#include "CifTextLayout.h"
#include "ReVarCifArray.h"

class ISTable;

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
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

    // The maximum line length every CIF file of the site is written with.
    static constexpr int SITE_LINE_LENGTH = 140;

    // The CIF writer's check of a value for the archive: why it cannot be written into a CIF
    // file of the site so that the reader gives it back as it is, in words for the depositor;
    // null when it can. A value of several lines goes into a text field, which ends at the
    // first later line that begins with ";" and turns a CR LF line end into LF.
    static const char* Unwritable(std::string_view value);

    // M is the maximum line length; a null nullString writes nulls as "?".
    CifTextWriter(CifTableStore& store, int maxLineLength, const char* nullString);

    int Write(const char* cifFileName, int sortFlag, int emptyTable);
    int Write(std::ostream& out, int sortFlag, int emptyTable);
    int Write(const char* cifFileName, ReVarCifArray<CifString>& categoryOrder, int emptyTable);
    int Write(std::ostream& out, ReVarCifArray<CifString>& categoryOrder, int emptyTable);

private:
    // The blocks and tables to write, in order. Names are kept back to back in one text, so
    // that listing a file of thousands of tables takes a few allocations, not one per name.
    struct Name {
        size_t at;
        size_t length;
    };
    struct Entry {
        Name name;
        ISTable* table;
    };
    struct Block {
        Name name;
        size_t first; // its tables: entries[first, first + count)
        size_t count;
    };
    struct Plan {
        std::string names;
        std::vector<Block> blocks;
        std::vector<Entry> entries;
        std::string_view Text(Name n) const { return {names.data() + n.at, n.length}; }
    };

    Plan InsertionOrder();
    Plan SortedOrder();
    Plan CategoryOrder(ReVarCifArray<CifString>& categoryOrder);
    void SortBlocks(Plan& plan);
    bool NameBefore(const Plan& plan, Name a, Name b);
    bool Classify(const Plan& plan, int emptyTable, CifTableForms& forms);
    bool WritePlan(CifTextSink& sink, const Plan& plan, int emptyTable, CifTableForms& forms);
    int WriteFile(const char* cifFileName, const Plan& plan, int emptyTable);
    int WriteStream(std::ostream& out, const Plan& plan, int emptyTable);

    CifTableStore& _store;
    int _maxLineLength;
    std::string _nullString;
};
