// Converter operations without a caller; see ExperimentCollapsing.h.
#include "ExperimentCollapsing.h"

#include "ConverterGlobals.h"
#include "ISTable.h"
#include "MappingDictionary.h"
#include "TableCells.h"
#include "TableRepair.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void message(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

ISTable* create_output_table(ISTable* dict, const char* name) {
    return dict == nullptr ? nullptr
                           : create_table(dict, g_out_fobj, g_out_blockId.Text(), name, false);
}

// The experiment's name: its Name, or its Type when the name is null.
CifString experiment_name(ISTable* spectra, int nameCol, int typeCol, int row) {
    // A missing Name column counts as an unknown name, so the Type fallback below also covers
    // tables that have only Type. If neither gives a value, the null text is returned and the
    // caller has to test for it.
    CifString value = nameCol >= 0 ? cell_text(spectra, nameCol, row) : CifString("?");
    if (is_null_value(value) && typeCol >= 0) {
        value = cell_text(spectra, typeCol, row);
    }
    return value;
}

// A row of "?" for every experiment with a name; a table without a Name column gets none, as
// its rows could not say which experiment they stand for.
void fill_experiments(ISTable* experiments, ISTable* spectra, int nameCol, int typeCol) {
    const int experimentNameCol = column_of(experiments, "Name");
    if (experimentNameCol < 0) {
        return;
    }
    // One row buffer serves all experiments: only its Name cell changes between passes, so the
    // other cells stay "?".
    std::vector<CifString> templateRow(static_cast<size_t>(experiments->GetNumColumns()),
                                       CifString("?"));
    for (int row = 0; row <= last_row(spectra); ++row) {
        const CifString name = experiment_name(spectra, nameCol, typeCol, row);
        // A spectrum with neither a usable name nor a usable type gets no row. Equal names are not
        // merged, so two spectra of the same name give two experiment rows.
        if (is_null_value(name)) {
            continue;
        }
        templateRow[static_cast<size_t>(experimentNameCol)] = name;
        append_row(experiments, templateRow);
    }
}

} // namespace

// Works in a fixed order: check that the spectra can name the experiments, rebuild Experiment from
// them, make sure the list table has a row, and drop the spectra last because the rebuild reads
// them.
int collapse_nmr_experiments() {
    ISTable* dict = destination_mapping_table();
    ISTable* spectra = out_table("NMR_spec_expt");
    // An absent or empty spectra table ends the run here, before an existing Experiment table
    // could be deleted.
    if (spectra == nullptr || spectra->GetNumRows() == 0) {
        return 0;
    }
    const int nameCol = column_of(spectra, "Name");
    const int typeCol = column_of(spectra, "Type");
    if (nameCol < 0 && typeCol < 0) {
        message("collapse_nmr_experiments(): no _NMR_spec_expt.Name or .Type! Quitting");
        return 1;
    }
    // The old table goes first so that the new one holds only rows derived from the spectra.
    g_out_fobj->DeleteTable(g_out_blockId.Text(), "Experiment");
    if (ISTable* experiments = create_output_table(dict, "Experiment")) {
        fill_experiments(experiments, spectra, nameCol, typeCol);
        // Must follow the filling, because the id is written only into rows that already exist.
        insert_local_ids(dict, experiments, "1");
    }
    ISTable* list = out_table("NMR_spec_expt_list");
    if (list == nullptr) {
        list = create_output_table(dict, "NMR_spec_expt_list");
    }
    if (list != nullptr) {
        // A table just created has no rows, and insert_local_ids adds none, so one row of "?" is
        // appended to carry the id. Rows of an existing list are kept.
        if (list->GetNumRows() == 0) {
            append_row(list, std::vector<CifString>(static_cast<size_t>(list->GetNumColumns()),
                                                    CifString("?")));
        }
        insert_local_ids(dict, list, "1");
    }
    g_out_fobj->DeleteTable(g_out_blockId.Text(), "NMR_spec_expt");
    return 0;
}

// Finds the column to fill through the mapping table: the row whose tagCategory is the table's
// name and whose lclIDFlg is "Y" gives the column name in tagField. For example, category
// "Experiment" with flag "Y" and field "X" makes every row of Experiment get the id in column X,
// replacing what was there.
int insert_local_ids(ISTable* dictTbl, ISTable* tbl, const char* id) {
    const int categoryCol = column_of(dictTbl, "tagCategory");
    const int fieldCol = column_of(dictTbl, "tagField");
    const int localIdFlagCol = column_of(dictTbl, "lclIDFlg");
    if (categoryCol < 0 || fieldCol < 0 || localIdFlagCol < 0) {
        message("insert_local_ids(): no tagCategory, tagField or lclIDFlg in the dictionary! "
                "Quitting");
        return 1;
    }
    const std::string tableName = tbl->GetName();
    ReVarCifArray<CifString> values;
    values.Add(CifString(tableName.c_str()));
    values.Add(CifString("Y"));
    // The columns are listed in the same order as the values above, since each value is matched
    // with the column at its position: the name with tagCategory, "Y" with lclIDFlg.
    ReVarPCifArray<int> cols;
    cols.Add(categoryCol);
    cols.Add(localIdFlagCol);
    int err = 0;
    // Only the first matching row counts; further flagged fields of the same table are not filled.
    const int dictRow = dictTbl->FindFirst(values, cols, err);
    if (dictRow < 0) {
        message("insert_local_ids(): no local ID for table " + tableName);
        return 2;
    }
    const CifString field = cell_text(dictTbl, fieldCol, dictRow);
    if (is_null_value(field)) {
        message(std::string("insert_local_ids(): tagField is ") + field.Text());
        return 3;
    }
    const int col = column_of(tbl, field.Text());
    if (col < 0) {
        message("insert_local_ids(): no local ID column in target table " + tableName);
        return 4;
    }
    for (int row = 0; row <= last_row(tbl); ++row) {
        write_cell(tbl, col, row, CifString(id));
    }
    return 0;
}

// The block's list of names is fetched once before the loop, and each table is then looked up by
// name. Tables without the column are left as they are.
void remove_all_sf_id_columns(TableFile* fobj, const char* blockName) {
    for (const std::string& name : fobj->GetTableNames(blockName)) {
        ISTable* table = fobj->GetTablePtr(blockName, name.c_str());
        const int col = column_of(table, "Sf_ID");
        if (col >= 0) {
            table->RemoveColumn(col);
        }
    }
}

void debug_dump() {
    struct Section {
        const char* heading;
        TableFile* file;
        // A reference to the global block name, which outlives this local array; the file pointer
        // beside it is a copy taken when the array is built.
        const CifString& block;
    };
    const Section sections[] = {
        {"<hr><h2> Dictionary </h2>", g_src_dict_fobj, g_src_dict_blockId},
        {"<hr><h2> Mapping </h2>", g_dest_dict_fobj, g_dest_dict_blockId},
        {"<hr><h2> Input </h2>", g_in_fobj, g_in_blockId},
        {"<hr><h2> Output </h2>", g_out_fobj, g_out_blockId},
    };
    std::printf("<html><head></head><body>n\n");
    for (const Section& s : sections) {
        std::printf("%s\n", s.heading);
        // A file that is not open still gets its heading, so the four sections always appear in
        // the same order.
        if (s.file != nullptr) {
            dump_file_HTML(s.file, s.block.Text());
        }
    }
    std::printf("</body>\n</html>\n");
}

void dump_file_HTML(TableFile* obj, const char* blockName) {
    for (const std::string& name : obj->GetTableNames(blockName)) {
        if (ISTable* table = obj->GetTablePtr(blockName, name.c_str())) {
            table->PrintTable();
        }
    }
}
