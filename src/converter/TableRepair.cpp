// The table repairs; see TableRepair.h. The join groups rows by join value in one pass and
// checks duplicate merged rows by hash, so it costs the square of a group's size, not of the
// table's.
#include "TableRepair.h"

#include "ISTable.h"
#include "TableCells.h"
#include "TableFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* NO_JOIN_COLUMN_TEXT = "Join column name %s does not exist on the table %s\n";

using Row = std::vector<std::string>;

// Every live row's cells; a cell that a ragged column lacks reads as empty, which is null.
std::vector<Row> read_rows(ISTable* table) {
    int rows = table->GetNumRows();
    int cols = table->GetNumColumns();
    std::vector<Row> result(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        Row& cells = result[static_cast<size_t>(row)];
        cells.reserve(static_cast<size_t>(cols));
        for (int col = 0; col < cols; ++col) {
            cells.emplace_back(cell_text(table, col, row).Text());
        }
    }
    return result;
}

// Row numbers grouped by join value, the groups in the order their values first appear.
std::vector<std::vector<size_t>> group_rows(const std::vector<Row>& rows, size_t joinCol) {
    std::vector<std::vector<size_t>> groups;
    std::unordered_map<std::string, size_t> groupOf;
    for (size_t row = 0; row < rows.size(); ++row) {
        auto [it, isNew] = groupOf.try_emplace(rows[row][joinCol], groups.size());
        if (isNew) {
            groups.emplace_back();
        }
        groups[it->second].push_back(row);
    }
    return groups;
}

// Row i over row j: i's cell unless it is null, then j's. False at the first clash (two
// different cells, neither null).
bool mesh(const Row& i, const Row& j, Row& meshed) {
    meshed.clear();
    for (size_t col = 0; col < i.size(); ++col) {
        bool iNull = is_null_value(i[col].c_str());
        if (i[col] != j[col] && !iNull && !is_null_value(j[col].c_str())) {
            return false;
        }
        meshed.push_back(iNull ? j[col] : i[col]);
    }
    return true;
}

std::string row_key(const Row& row) {
    std::string key;
    for (const std::string& cell : row) {
        key += std::to_string(cell.size());
        key += ':';
        key += cell;
    }
    return key;
}

// The rebuilt table's rows of one group; true when some row meshed. A pair (j, i) with j
// before i meshes exactly when (i, j) did, and was dealt with at row j's turn, so only later
// rows can add a merged row.
bool merge_group(const std::vector<Row>& rows, const std::vector<size_t>& group,
                 std::vector<Row>& out) {
    bool merged = false;
    std::unordered_set<std::string> written;
    Row meshed;
    for (size_t a = 0; a < group.size(); ++a) {
        const Row& i = rows[group[a]];
        bool iMeshed = false;
        for (size_t b = 0; b < group.size(); ++b) {
            if (b == a || !mesh(i, rows[group[b]], meshed)) {
                continue;
            }
            iMeshed = true;
            if (b > a && written.insert(row_key(meshed)).second) {
                out.push_back(meshed);
            }
        }
        if (iMeshed) {
            merged = true;
        } else {
            written.insert(row_key(i));
            out.push_back(i);
        }
    }
    return merged;
}

std::unique_ptr<ISTable> table_like(ISTable* tbl, const std::vector<Row>& rows) {
    auto rebuilt = std::make_unique<ISTable>(tbl->GetName(), 0);
    std::unique_ptr<ReVarCifArray<CifString>> names(tbl->GetColumnNames());
    for (unsigned c = 0; c < names->Length(); ++c) {
        rebuilt->AddColumn((*names)[c].Text(), static_cast<char>(ISTable::DEFAULT_OPTIONS));
    }
    for (const Row& row : rows) {
        ReVarCifArray<CifString> values;
        for (const std::string& cell : row) {
            values.Add(CifString(cell.c_str()));
        }
        int r = rebuilt->AddRow() - 1;
        if (values.Length() > 0) {
            rebuilt->FillRow(values, r);
        }
    }
    return rebuilt;
}

// One pass: the table rebuilt from its merged groups; true when some group merged rows.
bool join_pass(ISTable* tbl, size_t joinCol, std::unique_ptr<ISTable>& rebuilt) {
    std::vector<Row> rows = read_rows(tbl);
    std::vector<Row> out;
    bool merged = false;
    for (const std::vector<size_t>& group : group_rows(rows, joinCol)) {
        merged = merge_group(rows, group, out) || merged;
    }
    rebuilt = table_like(tbl, out);
    return merged;
}

// Columns of each format that carry identifiers only, not data.
std::vector<std::string> non_counting_columns(DestEnum format) {
    std::string sfId = g_tempSfIdColName.Text();
    if (format == PDBX_TO_NMRIF) {
        return {sfId, "Entry_ID", "Entity_ID", "Sf_category", "Sf_framecode", "Sf_ID", "ID"};
    }
    return {"entry_id", sfId};
}

constexpr const char* TABLES_KEEPING_NULL_ROWS[] = {"Assembly", "Entry",
                                                    "Conformer_family_coord_set"};

bool keeps_null_rows(const std::string& name) {
    for (const char* kept : TABLES_KEEPING_NULL_ROWS) {
        if (name == kept) {
            return true;
        }
    }
    return false;
}

void remove_null_rows_of(ISTable* table, DestEnum format) {
    std::vector<bool> counts(static_cast<size_t>(table->GetNumColumns()), true);
    for (const std::string& name : non_counting_columns(format)) {
        int col = column_of(table, name.c_str());
        if (col >= 0) {
            counts[static_cast<size_t>(col)] = false;
        }
    }
    bool deleted = false;
    for (int row = table->GetNumRows() - 1; row >= 0; --row) {
        bool realData = false;
        for (size_t col = 0; col < counts.size() && !realData; ++col) {
            realData = counts[col] && !is_null_value(cell_text(table, static_cast<int>(col), row));
        }
        if (!realData) {
            table->DeleteRow(row);
            deleted = true;
        }
    }
    // Rows are visited from the last, so one compression at the end equals one per deletion.
    if (deleted) {
        table->CompressTable();
    }
}

} // namespace

bool join_on_column(TableFile* fobj, ISTable* tbl, CifString joinColName) {
    if (tbl == nullptr || tbl->GetNumRows() == 0) {
        return false;
    }
    int joinCol = tbl->GetColumnIndex(joinColName.Text());
    if (joinCol < 0) {
        std::fprintf(stderr, NO_JOIN_COLUMN_TEXT, joinColName.Text(), tbl->GetName());
        return false;
    }
    std::string name = tbl->GetName();
    const char* block = g_out_blockId.Text();
    bool merged = true;
    while (merged && tbl != nullptr) {
        std::unique_ptr<ISTable> rebuilt;
        merged = join_pass(tbl, static_cast<size_t>(joinCol), rebuilt);
        fobj->DeleteTable(block, name.c_str());
        if (fobj->WriteTable(rebuilt.get(), block, name.c_str()) >= 0) {
            rebuilt.release();
        }
        tbl = fobj->GetTablePtr(block, name.c_str());
    }
    return false;
}

void remove_null_rows(DestEnum format) {
    for (const std::string& name : g_out_fobj->GetTableNames(g_out_blockId.Text())) {
        if (keeps_null_rows(name)) {
            continue;
        }
        ISTable* table = out_table(name.c_str());
        if (table != nullptr) {
            remove_null_rows_of(table, format);
        }
    }
}

void compress_all_tables() {
    for (const std::string& name : g_out_fobj->GetTableNames(g_out_blockId.Text())) {
        ISTable* table = out_table(name.c_str());
        if (table != nullptr) {
            table->CompressTable();
        }
    }
}

namespace {

std::vector<int> dictionary_rows_for(ISTable* dictTbl, int categoryCol, const char* name) {
    CifString indexName("tagcatidx");
    ReVarPCifArray<int> cols;
    cols.Add(categoryCol);
    dictTbl->CreateIndex(indexName, cols);
    ReVarCifArray<CifString> targets;
    targets.Add(CifString(name));
    int err = 0;
    std::unique_ptr<ReVarPCifArray<int>> found(dictTbl->Search(indexName, targets, cols, err));
    dictTbl->DeleteIndex(indexName);
    std::vector<int> rows;
    if (found != nullptr) {
        for (unsigned i = 0; i < found->Length(); ++i) {
            rows.push_back((*found)[i]);
        }
    }
    return rows;
}

} // namespace

ISTable* create_table(ISTable* dictTbl, TableFile* fobj, const char* blockId, const char* name,
                      bool makerow) {
    int categoryCol = dictTbl->GetColumnIndex("tagCategory");
    std::fprintf(stderr, "create_table( %s ): tagCategory index = %d\n", name, categoryCol);
    if (categoryCol < 0 || fobj->IsTablePresent(blockId, name)) {
        return nullptr;
    }
    std::fprintf(stderr, "create_table(): creating %s\n", name);
    std::vector<int> rows = dictionary_rows_for(dictTbl, categoryCol, name);
    int fieldCol = dictTbl->GetColumnIndex("tagField");
    if (rows.empty() || fieldCol < 0) {
        return nullptr;
    }
    int tagCol = column_of(dictTbl, "originaltag");
    auto table = std::make_unique<ISTable>(name, 0);
    for (int row : rows) {
        CifString field = cell_text(dictTbl, fieldCol, row);
        std::fprintf(stderr, "create_table(): add column %s (original tag=%s)\n", field.Text(),
                     cell_text(dictTbl, tagCol, row).Text());
        if (!is_null_value(field) && column_of(table.get(), field.Text()) < 0) {
            table->AddColumn(field.Text(), static_cast<char>(ISTable::DEFAULT_OPTIONS));
        }
    }
    if (makerow) {
        int row = table->AddRow() - 1;
        for (int col = 0; col < table->GetNumColumns(); ++col) {
            write_cell(table.get(), col, row, CifString("?"));
        }
    }
    if (fobj->WriteTable(table.get(), blockId, name) < 0) {
        return nullptr;
    }
    table.release();
    std::fprintf(stderr, "create_table(): wrote %s\n", name);
    return fobj->GetTablePtr(blockId, name);
}
