// Helpers of the indexed-table tests: building tables and lists from literals, reading
// result lists, and a probe that opens the protected members.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ISTable.h"

namespace istable_test {

inline ReVarCifArray<CifString> Strs(std::initializer_list<const char*> items) {
    ReVarCifArray<CifString> out;
    for (const char* s : items)
        out.Add(CifString(s));
    return out;
}

inline ReVarCifArray<CifString> Strs(const std::vector<std::string>& items) {
    ReVarCifArray<CifString> out;
    for (const auto& s : items)
        out.Add(CifString(s.c_str()));
    return out;
}

inline ReVarPCifArray<int> Ints(std::initializer_list<int> items) {
    ReVarPCifArray<int> out;
    for (int i : items)
        out.Add(i);
    return out;
}

// A list handed out by the table, read and released; null reads as an empty list.
inline std::vector<int> Take(ReVarPCifArray<int>* list) {
    std::vector<int> out;
    if (list != nullptr)
        for (unsigned i = 0; i < list->Length(); ++i)
            out.push_back((*list)[i]);
    delete list;
    return out;
}

inline std::vector<std::string> TakeStrs(ReVarCifArray<CifString>* list) {
    std::vector<std::string> out;
    if (list != nullptr)
        for (unsigned i = 0; i < list->Length(); ++i)
            out.emplace_back((*list)[i].Text());
    delete list;
    return out;
}

// Opens what the tests inspect.
struct Table : ISTable {
    using ISTable::_compare_opts;
    using ISTable::_deleted;
    using ISTable::_indices;
    using ISTable::_key;
    using ISTable::_listsOfColumns;
    using ISTable::_numDels;
    using ISTable::_precision;
    using ISTable::_unique;
    using ISTable::_version;
    using ISTable::ValueOfCell;

    explicit Table(const char* name = "t") : ISTable(name, 0) {}

    // Columns named in order, with option bytes, then one AddRow + FillRow per row.
    Table(std::initializer_list<const char*> cols, std::vector<std::vector<std::string>> rows,
          std::vector<char> options = {})
        : ISTable("t", 0) {
        size_t i = 0;
        for (const char* c : cols) {
            AddColumn(c, i < options.size() ? options[i] : ISTable::DEFAULT_OPTIONS);
            ++i;
        }
        for (const auto& r : rows) {
            AddRow();
            auto values = Strs(r);
            FillRow(values, static_cast<int>(_numRows) - 1);
        }
    }

    std::string Cell(int col, int row) {
        CifString v("<none>");
        GetCell(v, col, row);
        return v.Text();
    }
    std::vector<int> ListOf(int index) {
        std::vector<int> out;
        for (unsigned j = 0; j < _listsOfColumns[index].Length(); ++j)
            out.push_back(_listsOfColumns[index][j]);
        return out;
    }
    std::string IndexName(int index) { return _indexNames[index].Text(); }
    unsigned char Option(int col) { return static_cast<unsigned char>(_compare_opts[col]); }
    std::string Key(const char* value, int col) {
        return ValueOfCell(CifString(value), col).Text();
    }
    unsigned Rows() const { return _numRows; }
};

} // namespace istable_test
