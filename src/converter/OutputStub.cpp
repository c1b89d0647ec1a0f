// Builds the output's tables and columns from the destination dictionary's originaltag column.
#include "OutputStub.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "MappingDictionary.h"
#include "TableCells.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* NO_TABLE_TEXT =
    "Error: Cannot find a table called '%s'in the block called '%s'\n";
constexpr const char* NO_COLUMN_TEXT =
    "Error: Cannot find a column called '%s'in the table called '%s'\n";

// "_Table.Column" split at its first '.'; without a '.' both parts come from the whole tag.
void split_original_tag(const char* tag, std::string& table, std::string& column) {
    const char* dot = std::strchr(tag, '.');
    const char* start = tag[0] == '_' ? tag + 1 : tag;
    if (dot == nullptr) {
        table = start;
        column = tag;
        return;
    }
    table = start <= dot ? std::string(start, static_cast<size_t>(dot - start)) : std::string();
    column = dot + 1;
}

// The output table being filled: fetched from the output, or new and not yet stored.
class StubTable {
public:
    ~StubTable() { delete _new; }

    const std::string& name() const { return _name; }
    bool active() const { return _table != nullptr; }

    void open(const std::string& name) {
        _name = name;
        _table = out_table(name.c_str());
        if (_table == nullptr) {
            _new = new ISTable(name.c_str(), 0);
            _table = _new;
        }
    }

    void add_column(const std::string& column) {
        if (!column.empty() && column_of(_table, column.c_str()) < 0) {
            _table->AddColumn(column.c_str(), static_cast<char>(ISTable::DEFAULT_OPTIONS));
        }
    }

    // Stores the table in the output block under its name.
    void finish() {
        if (g_dest_type == NMRIF_TO_PDBX) {
            add_column(g_tempSfIdColName.Text());
        }
        if (g_out_fobj->WriteTable(_table, g_out_blockId.Text(), _name.c_str()) >= 0) {
            _new = nullptr;
        }
        delete _new;
        _new = nullptr;
        _table = nullptr;
    }

private:
    std::string _name;
    ISTable* _table = nullptr;
    ISTable* _new = nullptr; // owned until stored
};

} // namespace

void make_stub_output() {
    ISTable* dest = destination_mapping_table();
    if (dest == nullptr) {
        std::fprintf(stderr, NO_TABLE_TEXT, g_dest_dict_tbl_name.Text(),
                     g_dest_dict_blockId.Text());
        return;
    }
    int tagCol = column_of(dest, mapcol::ORIGINAL_TAG);
    if (tagCol < 0) {
        std::fprintf(stderr, NO_COLUMN_TEXT, mapcol::ORIGINAL_TAG, g_dest_dict_tbl_name.Text());
        return;
    }
    StubTable current;
    int rows = dest->GetNumRows();
    for (int row = 0; row < rows; ++row) {
        std::string table;
        std::string column;
        split_original_tag(cell_text(dest, tagCol, row).Text(), table, column);
        // A row that names no table (an empty tag) leaves the current table as it is.
        if (table.empty()) {
            continue;
        }
        if (!current.active() || table != current.name()) {
            if (current.active()) {
                current.finish();
            }
            current.open(table);
        }
        current.add_column(column);
    }
    if (current.active()) {
        current.finish();
    }
}
