// Building the archive's chemical-shift file from the session's reference and list tables
// and the checked shift uploads, through binary work files next to the source and the
// destination.
#include "ArchiveShiftFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CifFileObj.h"
#include "FileNavigator.h"
#include "ISTable.h"
#include "TableCells.h"
#include "UploadFolderChanges.h"

namespace {

// Both work files get this suffix on the full path of the file they stand for, so "shifts.str" is
// worked on in "shifts.str-tmp.obj.erase_this_file" in the same directory.
const char kWorkSuffix[] = "-tmp.obj.erase_this_file";
const char kIn[] = "debug: in function append_shift_file \n";

// Tags the archive does not take, removed from every block.
constexpr const char* kBannedTags[] = {
    "_Chem_shift_reference.Proton_shifts_flag",
    "_Chem_shift_reference.Carbon_shifts_flag",
    "_Chem_shift_reference.Nitrogen_shifts_flag",
    "_Chem_shift_reference.Phosphorus_shifts_flag",
    "_Chem_shift_reference.Other_shifts_flag",
    "_Chem_shift_ref.sd_Concentration_val",
    "_Chem_shift_ref.sd_Correction_val",
    "_Chem_shift_ref.sd_Chem_shift_val",
    "_Chem_shift_ref.sd_Indirect_shift_ratio",
    "_Assigned_chem_shift_list.Sample_condition_list_label",
    "_Assigned_chem_shift_list.Chem_shift_reference_label",
    "_Assigned_chem_shift_list.sd_Chem_shift_1H_err",
    "_Assigned_chem_shift_list.sd_Chem_shift_13C_err",
    "_Assigned_chem_shift_list.sd_Chem_shift_15N_err",
    "_Assigned_chem_shift_list.sd_Chem_shift_31P_err",
    "_Assigned_chem_shift_list.sd_Chem_shift_2H_err",
    "_Assigned_chem_shift_list.sd_Chem_shift_19F_err",
    "_Atom_chem_shift.sd_Val",
    "_Atom_chem_shift.sd_Val_err",
    "_Atom_chem_shift.sd_Assign_fig_of_merit",
    "_Atom_chem_shift.sd_Occupancy",
};

// Tags whose cells all get the data bank's number.
constexpr const char* kEntryIdTags[] = {
    "_Chem_shift_reference.Entry_ID",
    "_Chem_shift_ref.Entry_ID",
    "_Atom_chem_shift.Entry_ID",
    "_Assigned_chem_shift_list.Entry_ID",
};

// The column order of the archive's shift loop.
constexpr const char* kAtomShiftColumns[] = {
    "ID", "Entity_assembly_ID", "Entity_ID", "Comp_index_ID", "Seq_ID", "Comp_ID", "Atom_ID",
    "Atom_type", "Atom_isotope_number", "Val", "Val_err", "Assign_fig_of_merit",
    "Ambiguity_code", "Occupancy", "Resonance_ID", "Auth_entity_assembly_ID", "Auth_asym_ID",
    "Auth_seq_ID", "Auth_comp_ID", "Auth_atom_ID", "PDB_model_num", "PDB_strand_ID",
    "PDB_ins_code", "PDB_residue_no", "PDB_residue_name", "PDB_atom_name",
    "Original_PDB_strand_ID", "Original_PDB_residue_no", "Original_PDB_residue_name",
    "Original_PDB_atom_name", "Details", "Entry_ID", "Assigned_chem_shift_list_ID",
};

// Calls of append_shift_file in this process; names the debug copies.
int debug_number_of_passes = 0;

// A tag in the two parts the table calls need: the table's name without its leading underscore,
// and the column's name, which is empty when the tag has no dot.
struct Tag {
    std::string table;
    std::string column;
};

// "_Table.column" split at its first dot.
Tag split_tag(std::string_view tag) {
    // For "_Atom_chem_shift.sd_Val" the dot is at 16 and start is 1, so the table is the 15
    // characters from 1, "Atom_chem_shift", and the column is "sd_Val".
    const std::size_t dot = tag.find('.');
    const std::size_t start = !tag.empty() && tag[0] == '_' ? 1 : 0;
    if (dot == std::string_view::npos) return {std::string(tag.substr(start)), ""};
    return {std::string(tag.substr(start, dot - start)), std::string(tag.substr(dot + 1))};
}

// The names are copied out first, so callers can rewrite tables or rename blocks while they walk
// the list. Position i stays the block's index i, which rename_to_list_framecode relies on; for
// that reason a null name is kept as an empty string and not skipped.
std::vector<std::string> block_names(CifFileObj& f) {
    std::vector<std::string> names;
    for (int i = 0; i < f.GetNumBlocks(); ++i) {
        std::unique_ptr<char[]> name(f.GetBlockName(i));
        names.emplace_back(name ? name.get() : "");
    }
    return names;
}

// A new empty table of that name with the columns of src (string columns, default options).
std::unique_ptr<ISTable> table_like(ISTable* src, const char* name) {
    // The columns come in the same order as in src, because append_row_of hands rows over by
    // position.
    auto t = std::make_unique<ISTable>(name);
    std::unique_ptr<ReVarCifArray<CifString>> names(src->GetColumnNames());
    for (int col = 0; col < src->GetNumColumns(); ++col)
        t->AddColumn((*names)[static_cast<unsigned>(col)].Text());
    return t;
}

// Values go by position and not by column name, so dst must still have all of src's columns in
// src's order. Callers therefore remove columns from the copy after the last row is in. A row that
// GetRow does not deliver is passed over.
void append_row_of(ISTable* dst, ISTable* src, int row) {
    std::unique_ptr<ReVarCifArray<CifString>> values(src->GetRow(row));
    if (values) dst->InsertRow(*values, dst->GetNumRows());
}

// A column the table does not have is no error: uploads and session tables need not carry all the
// tags that callers want gone.
void remove_column(ISTable* t, const char* name) {
    const int col = t->GetColumnIndex(name);
    if (col >= 0) t->RemoveColumn(col);
}

// True when the reader's diagnostics hold a real error; warnings alone leave what was
// read usable.
bool has_read_error(const char* diags) {
    if (diags == nullptr) return false;
    for (const char* line = diags; *line != '\0';) {
        // A line counts only when it starts with these 8 characters; the same words further along
        // in a warning do not make the read fail.
        if (std::strncmp(line, "ERROR - ", 8) == 0) return true;
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) break;
        line = end + 1;
    }
    return false;
}

// Reads the CIF text cif (when given) into a fresh work file; a read that failed leaves the
// work file empty. Warnings do not make the read fail.
void load_work_file(const char* cif, const std::string& work, std::ostream& log) {
    unlink(work.c_str()); // never go on with a work file of an earlier run
    CifFileObj file(work.c_str(), WRITE_MODE, 140, "?", 0, 0);
    if (cif != nullptr) {
        char* diags = nullptr;
        const int rc = file.Read(cif, diags);
        // The diagnostics are owned from here on, so they are freed on the error path as well as
        // after a good read.
        std::unique_ptr<char[]> held(diags);
        if (rc < 0 || has_read_error(held.get())) {
            log << "Cannot open " << cif << " for reading: " << (held ? held.get() : "") << "\n";
            return;
        }
    }
    // This is also reached when cif is null: it stores a file without blocks, so that
    // append_shift_file can open the work file in update mode before the destination exists.
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
}

// The source's own name: what follows the first ".proc." of its path, else the path.
std::string own_name(const std::string& src) {
    const std::size_t at = src.find(kCheckedCopyPrefix);
    return at == std::string::npos ? src : src.substr(at + kCheckedCopyPrefix.size());
}

// Only white space is replaced, one character for one: "my shifts.str" becomes "my_shifts.str".
// The cast is needed because isspace is undefined for negative char values, which letters beyond
// ASCII can have.
std::string bare_word(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (std::isspace(static_cast<unsigned char>(c))) c = '_';
    return out;
}

// Looks at the first count names only, so that a block at the end of the list is not compared with
// itself.
bool holds(const std::vector<std::string>& names, std::size_t count, const std::string& name) {
    for (std::size_t i = 0; i < count && i < names.size(); ++i)
        if (names[i] == name) return true;
    return false;
}

// Blocks named after each shift reference of the session, holding that reference and its
// reference rows.
void add_reference_blocks(CifFileObj* fobj, const char* sessionBlock, CifFileObj& dest) {
    // Works in two steps for each live reference: its own row goes into a table of one row, then
    // the Chem_shift_ref rows with the same Sf_ID are gathered into a second table of the same
    // block. append_shift_file calls this just for a destination that did not exist before.
    ISTable* refs = fobj->GetTablePtr(sessionBlock, "Chem_shift_reference");
    if (refs == nullptr) return;
    const int fcCol = refs->GetColumnIndex("Sf_framecode");
    const int idCol = refs->GetColumnIndex("Sf_ID");
    for (int row : live_rows(refs)) {
        const std::string framecode = cell_text(refs, fcCol, row);
        const std::string sfId = cell_text(refs, idCol, row);
        std::string block = framecode;
        // AddDataBlock answers with the name it gave the block, and that name, not the framecode,
        // is used for the writes below.
        if (!dest.IsBlockPresent(block.c_str())) block = dest.AddDataBlock(block.c_str()).Text();

        std::unique_ptr<ISTable> ref = table_like(refs, refs->GetName());
        append_row_of(ref.get(), refs, row);
        // Sf_ID links the tables within the session and is not passed on. It can go only now,
        // after the row was copied by position; its value is already held in sfId for the pairing
        // below.
        remove_column(ref.get(), "Sf_ID");
        // A result of 0 or more means that dest has taken the table over, so the pointer lets go
        // of it. On a negative result the table is still ours and is freed at the end of the
        // scope.
        if (dest.WriteTable(ref.get(), block.c_str(), refs->GetName()) >= 0) ref.release();

        ISTable* lines = fobj->GetTablePtr(sessionBlock, "Chem_shift_ref");
        if (lines == nullptr) continue;
        std::unique_ptr<ISTable> own = table_like(lines, "Chem_shift_ref");
        const int lineId = lines->GetColumnIndex("Sf_ID");
        // Without an Sf_ID column no row can be paired with the reference; the table is then
        // written with its columns but no rows. The ids are compared as text, so "1" and "01" are
        // different.
        if (lineId >= 0)
            for (int r : live_rows(lines))
                if (cell_text(lines, lineId, r) == sfId) append_row_of(own.get(), lines, r);
        remove_column(own.get(), "Sf_ID");
        if (dest.WriteTable(own.get(), block.c_str(), "Chem_shift_ref") >= 0) own.release();
    }
}

// The session's list rows for this upload (or its first row adapted to it) in the block.
void add_list_table(CifFileObj* fobj, const char* sessionBlock, CifFileObj& dest,
                    const std::string& block, const std::string& fName, std::ostream& log) {
    ISTable* lists = fobj->GetTablePtr(sessionBlock, "Assigned_chem_shift_list");
    if (lists == nullptr) return;
    const char* name = lists->GetName();
    log << kIn << "  Found a shift header tag category called " << name << "\n";
    log << kIn << "  Using a CifTable name of matching the saveframe table name " << name << "\n";
    std::unique_ptr<ISTable> own = table_like(lists, name);
    const int fileCol = lists->GetColumnIndex("Data_file_name");
    // Kept in a list because three things below depend on it: the search for matching rows, the
    // first row as a pattern, and the count that numbers a new framecode.
    const std::vector<int> rows = live_rows(lists);
    for (int row : rows) {
        const std::string value = cell_text(lists, fileCol, row);
        // The column test keeps rows from matching when the table has no Data_file_name at all.
        // More than one row may match, and each of them is copied.
        if (fileCol >= 0 && value == fName) {
            log << kIn << "  Found that the row with the current name " << value
                << " is row number " << row << "\n";
            append_row_of(own.get(), lists, row);
        }
    }
    // No row names this upload, so the first live row serves as a pattern: its other values are
    // kept, and the file name and framecode are replaced. Without the file name column or without
    // rows the table stays empty, and is still written below.
    if (own->GetNumRows() == 0) {
        log << kIn << "  DID NOT FIND an assigned chem shift to match the filename " << fName
            << "\n";
        if (fileCol >= 0 && !rows.empty()) {
            append_row_of(own.get(), lists, rows.front());
            set_cell(own.get(), own->GetColumnIndex("Data_file_name"), 0, fName.c_str());
            const int fcCol = own->GetColumnIndex("Sf_framecode");
            // With two live session rows the new framecode is "assigned_chem_shift_list_3". The
            // session's table is not changed, so a second unmatched upload arrives at the same
            // framecode; rename_to_list_framecode then keeps the block names apart.
            if (fcCol >= 0)
                set_cell(own.get(), fcCol, 0,
                         ("assigned_chem_shift_list_" + std::to_string(rows.size() + 1)).c_str());
        }
    }
    remove_column(own.get(), "Sf_ID");
    log << kIn << "  writing the new table just made to datablock named " << block
        << " with table name " << name << "\n";
    if (dest.WriteTable(own.get(), block.c_str(), name) >= 0) own.release();
}

// Takes the shift loop over whole, without looking at its rows. A source block that has no such
// table adds nothing, and the destination block then holds just its list.
void add_shift_loop(CifFileObj& src, const std::string& srcBlock, CifFileObj& dest,
                    const std::string& block, std::ostream& log) {
    ISTable* shifts = src.GetTablePtr(srcBlock.c_str(), "Atom_chem_shift");
    if (shifts == nullptr) return;
    log << kIn << "  Found a shift loop table called " << shifts->GetName() << "\n";
    auto copy = std::make_unique<ISTable>("Atom_chem_shift");
    // The table behind shifts belongs to src, while WriteTable takes over what it is given, so
    // dest must get a copy of its own.
    copy->Copy(shifts);
    copy->Rename("Atom_chem_shift");
    log << "debug: Made a copy of the Atom_chem_shift table \n"
        << "  Num columns = " << copy->GetNumColumns() << "\n"
        << "  Num rows    = " << copy->GetNumRows() << "\n";
    remove_column(copy.get(), "Sf_ID");
    log << kIn << "  Writing newShiftTbl under datablock name " << block
        << " and table name Atom_chem_shift\n";
    if (dest.WriteTable(copy.get(), block.c_str(), "Atom_chem_shift") >= 0) copy.release();
}

// Names the block just added after its list's saveframe, made unique with "_dup".
void rename_to_list_framecode(CifFileObj& dest, const std::string& block, std::ostream& log) {
    log << kIn << "  Getting the Assigned chem shift list from block " << block << "\n";
    // Nothing may add another block between AddDataBlock and this call, because the block to
    // rename is taken to be the last one in the file.
    ISTable* list = dest.GetTablePtr(block.c_str(), "Assigned_chem_shift_list");
    if (list == nullptr) return;
    const int fcCol = list->GetColumnIndex("Sf_framecode");
    if (fcCol < 0) return;
    const std::vector<int> rows = live_rows(list);
    std::string name = rows.empty() ? std::string() : cell_text(list, fcCol, rows.front());
    log << kIn << "  before editing it, the saveframe name is " << name << "\n";
    // The framecode may carry the CIF keyword in front: "save_list_1" gives the block name
    // "list_1".
    if (name.rfind("save_", 0) == 0) name.erase(0, 5);
    const std::vector<std::string> names = block_names(dest);
    // There is at least one block here, since the list table was found in it, so the subtraction
    // cannot wrap. The last name is left out of the comparison because it is this block's own. If
    // an earlier block is called "list_1", this one becomes "list_1_dup", and the next
    // "list_1_dup_dup".
    const std::size_t last = names.size() - 1;
    while (holds(names, last, name)) name += "_dup";
    log << kIn << "  after editing it, the saveframe name is " << name << "\n";
    // A list without a saveframe name keeps the block's file name.
    if (name.empty()) return;
    log << kIn << "  Renaming datablock index " << last << " to be called [" << name << "]\n";
    // The list is fetched while the block still goes by its old name, then stored again under the
    // new one after the renaming.
    std::unique_ptr<ISTable> copy(dest.GetTable(block.c_str(), "Assigned_chem_shift_list"));
    dest.RenameBlock(name.c_str(), static_cast<int>(last));
    if (copy && dest.WriteTable(copy.get(), name.c_str(), "Assigned_chem_shift_list") >= 0)
        copy.release();
}

// Goes over all blocks of the file, so those added by earlier calls get the number again as well.
// Whatever an upload had in these cells is overwritten; a null number empties them.
void set_entry_ids(CifFileObj* dest, const char* qarnNum) {
    const std::string number = qarnNum != nullptr ? qarnNum : "";
    for (const std::string& block : block_names(*dest)) {
        for (const char* tag : kEntryIdTags) {
            const Tag t = split_tag(tag);
            ISTable* table = dest->GetTablePtr(block.c_str(), t.table.c_str());
            if (table == nullptr) continue;
            const int col = table->GetColumnIndex(t.column.c_str());
            if (col >= 0)
                for (int row : live_rows(table)) set_cell(table, col, row, number.c_str());
            // The pointer came from GetTablePtr and belongs to dest already, so unlike the tables
            // built above there is nothing to release or free.
            dest->WriteTable(table, block.c_str(), t.table.c_str());
        }
    }
}

// Rebuilds the loop inside the same table: each wanted column is appended in archive order, filled
// from its old namesake or with empty cells, and then all the original columns are dropped from
// the front.
void reorder_atom_chem_shift(CifFileObj* dest) {
    for (const std::string& block : block_names(*dest)) {
        std::unique_ptr<ISTable> t(dest->GetTable(block.c_str(), "Atom_chem_shift"));
        if (!t) continue;
        // Compressing comes before the counts are taken, so that rows and the column values
        // fetched below describe the same set of rows.
        t->CompressTable();
        const int before = t->GetNumColumns();
        const int rows = t->GetNumRows();
        for (const char* name : kAtomShiftColumns) {
            std::unique_ptr<ReVarCifArray<CifString>> values;
            const int col = t->GetColumnIndex(name);
            if (col >= 0) {
                // The old column gives up its name so that AddColumn can use it for the new one.
                // It keeps its place below index before, where the final loop finds it.
                t->RenameColumn(name, (std::string("old_") + name).c_str());
                values.reset(t->GetColumn(col));
            } else {
                values = std::make_unique<ReVarCifArray<CifString>>();
                // One empty cell for each row, so that the fill below covers the whole new column.
                for (int r = 0; r < rows; ++r) values->Add(CifString(""));
            }
            const int added = t->AddColumn(name);
            if (added >= 0 && rows > 0) t->FillColumn(*values, added);
        }
        // With 20 original columns the 33 new ones stand at 20 to 52; removing 19 down to 0 leaves
        // them at 0 to 32. Going downwards keeps the remaining indexes valid. Columns of an upload
        // that are not in kAtomShiftColumns disappear here.
        for (int col = before - 1; col >= 0; --col) t->RemoveColumn(col);
        if (dest->WriteTable(t.get(), block.c_str(), "Atom_chem_shift") >= 0) t.release();
    }
}

// A byte copy of the work file kept for later examination; made only when both files open.
void write_debug_copy(const std::string& work, std::ostream& log) {
    // The slash itself is not kept: for a work file in /data/s1 the first copy is
    // "/data/s1.debug-shift-obj-1", next to that directory. The number grows with each call in the
    // process, so later calls do not overwrite earlier copies.
    const std::size_t slash = work.rfind('/');
    if (slash == std::string::npos) return;
    const std::string name = work.substr(0, slash) + ".debug-shift-obj-" +
                             std::to_string(debug_number_of_passes);
    log << kIn << "  Copying shift OBJ file so far to a temp debug name (" << name
        << ") for later examination.\n";
    std::ifstream in(work, std::ios::binary);
    if (!in) return;
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << in.rdbuf();
}

} // namespace

void remove_banned_shift_tags_for_dovy(CifFileObj* dest) {
    for (const std::string& block : block_names(*dest)) {
        for (const char* tag : kBannedTags) {
            const Tag t = split_tag(tag);
            // The table is fetched again for each tag, since the round before may just have
            // written it back.
            ISTable* table = dest->GetTablePtr(block.c_str(), t.table.c_str());
            if (table == nullptr) continue;
            remove_column(table, t.column.c_str());
            dest->WriteTable(table, block.c_str(), t.table.c_str());
        }
    }
}

// The work goes in three stages: load both files into work files, add one block for each source
// block, then make three passes over the whole destination. The passes also touch blocks of
// earlier calls, so repeating them must do no harm.
int append_shift_file(CifFileObj* fobj, const char* qarnNum, const char* srcFName,
                      const char* destFName, std::ostream& log) {
    log << "debug: starting function append_shift_file with \n"
        << "    srcFName=" << srcFName << "\n"
        << "    destFName=" << destFName << "\n";
    ++debug_number_of_passes;

    const std::string srcWork = std::string(srcFName) + kWorkSuffix;
    load_work_file(srcFName, srcWork, log);
    CifFileObj src(srcWork.c_str(), UPDATE_MODE, 140, "?", 0, 0);

    struct stat st{};
    // Asked before the destination is written: the mere existence of destFName decides whether
    // this is the first call, and so whether the reference blocks are added.
    const bool destExisted = stat(destFName, &st) == 0;
    const std::string destWork = std::string(destFName) + kWorkSuffix;
    load_work_file(destExisted ? destFName : nullptr, destWork, log);
    auto dest = std::make_unique<CifFileObj>(destWork.c_str(), UPDATE_MODE, 140, "?", 0, 0);

    // The session's tables are read from the first block of fobj. Without one, the shift loops are
    // still added, but no references or lists.
    std::unique_ptr<char[]> sessionBlock(fobj->GetBlockName(0));
    const char* session = sessionBlock ? sessionBlock.get() : "";
    if (!destExisted && sessionBlock) add_reference_blocks(fobj, session, *dest);

    const std::string fName = own_name(srcFName);
    const std::vector<std::string> srcBlocks = block_names(src);
    log << kIn << "  There are " << srcBlocks.size() << " blocks in the src file.\n";
    for (std::size_t i = 0; i < srcBlocks.size(); ++i) {
        std::string bare = bare_word(fName);
        // Two blocks in "shifts.str" become "shifts.str_1" and "shifts.str_2"; a single block
        // keeps the plain name.
        if (srcBlocks.size() > 1) bare += "_" + std::to_string(i + 1);
        log << kIn << "  blockNum " << i << "\n"
            << "  destBlockName " << fName << "\n"
            << "  fNameNoPath " << fName << "\n"
            << "  bareWordDestBlockName " << bare << "\n";
        // A name already taken gets "_dup" until it is free, so that every block name
        // stays writable as CIF.
        while (dest->IsBlockPresent(bare.c_str())) bare += "_dup";
        const std::string block = dest->AddDataBlock(bare.c_str()).Text();
        if (sessionBlock) add_list_table(fobj, session, *dest, block, fName, log);
        add_shift_loop(src, srcBlocks[i], *dest, block, log);
        // Must come last in the round: it reads the list that add_list_table wrote, and after it
        // the block may no longer be called what block says.
        rename_to_list_framecode(*dest, block, log);
    }

    remove_banned_shift_tags_for_dovy(dest.get());
    set_entry_ids(dest.get(), qarnNum);
    reorder_atom_chem_shift(dest.get());

    dest->Write(destFName, 0, 0);
    dest->CloseFile(TblFileObj::MAKE_BIN, 0);
    // The object is destroyed before the copy is made, so that the work file is closed when
    // write_debug_copy reads it.
    dest.reset();
    write_debug_copy(destWork, log);
    return 1;
}
