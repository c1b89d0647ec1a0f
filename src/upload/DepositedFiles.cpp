// Reading and writing the coordinate and constraint file names of Deposited_data_files.
#include "DepositedFiles.h"

#include <cstring>
#include <memory>

#include "CifFileObj.h"
#include "ISTable.h"
#include "TableCells.h"
#include "jeq_misclib.h"

namespace {

const char kTable[] = "Deposited_data_files";

// Name and syntax columns travel as a pair, so a reader or setter cannot mix the coordinate
// columns with the constraint ones.
struct FileColumns {
    const char* name;
    const char* syntax;
};
constexpr FileColumns kCoordinates{"Atomic_coordinate_file_name", "Atomic_coordinate_file_syntax"};
constexpr FileColumns kConstraints{"Constraint_file_name", "Constraint_file_syntax"};

// The table and its block, or null after the log line for a missing table.
ISTable* deposited_files(CifFileObj* fobj, std::unique_ptr<char[]>& block)
{
    // A null fobj or a file without a block ends in the same null result and log line as a missing
    // table. The block name goes back to the caller, who owns the array and needs the name again
    // for WriteTable.
    block.reset(fobj != nullptr ? fobj->GetBlockName(0) : nullptr);
    ISTable* t = block ? fobj->GetTablePtr(block.get(), kTable) : nullptr;
    if (t == nullptr) jeq_log_message(1, "%s:%d: NO TABLE FOUND CALLED %s.  I'M CONFUSED. ", __FILE__, __LINE__, kTable);
    return t;
}

int column_of(ISTable* t, const char* column)
{
    // A negative index means the column is missing; callers must test for it before touching a
    // cell.
    const int c = t->GetColumnIndex(column);
    if (c < 0)
        jeq_log_message(1, "%s:%d: NO TABLE %s has no column %s.  I'M CONFUSED. ", __FILE__, __LINE__, kTable, column);
    return c;
}

// Both columns of a file, or false after the log line for a missing one.
bool file_columns(ISTable* t, const FileColumns& cols, int& nameCol, int& synCol)
{
    // Both lookups run before the test, so when both columns are missing each gets its own log
    // line.
    nameCol = column_of(t, cols.name);
    synCol = column_of(t, cols.syntax);
    return nameCol >= 0 && synCol >= 0;
}

CifString first_row_value(CifFileObj* fobj, const char* column)
{
    std::unique_ptr<char[]> block;
    ISTable* t = deposited_files(fobj, block);
    if (t == nullptr) return CifString("");
    const int c = column_of(t, column);
    return CifString(c < 0 ? "" : cell_ptr(t, c, 0));
}

void set_file_columns(CifFileObj* fobj, const FileColumns& cols, const char* fName, const char* fSyn)
{
    std::unique_ptr<char[]> block;
    ISTable* t = deposited_files(fobj, block);
    int nameCol = -1, synCol = -1;
    // Nothing is written unless both columns exist, which keeps a new name from standing beside
    // the syntax of an earlier file.
    if (t == nullptr || !file_columns(t, cols, nameCol, synCol)) return;
    const char* name = fName != nullptr ? fName : "";
    // "/tmp/in/model.cif" is stored as "model.cif", and a name without a slash is stored whole.
    // remove_previous_coordinates depends on this, since it compares the stored value with a bare
    // file name.
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    set_cell(t, nameCol, 0, name);
    set_cell(t, synCol, 0, fSyn != nullptr ? fSyn : "");
    // The cells were changed in the table object; this call hands it back to fobj under the same
    // block and table name.
    fobj->WriteTable(t, block.get(), kTable);
}

} // namespace

void getUploadCoord(CifFileObj* fobj, CifString& fName, CifString& fSyn)
{
    std::unique_ptr<char[]> block;
    ISTable* t = deposited_files(fobj, block);
    int nameCol = -1, synCol = -1;
    // The caller's strings are left untouched on this path, so a caller that must tell "nothing
    // recorded" has to set them to a known value first.
    if (t == nullptr || !file_columns(t, kCoordinates, nameCol, synCol)) return;
    fName = CifString(cell_ptr(t, nameCol, 0));
    fSyn = CifString(cell_ptr(t, synCol, 0));
}

void setUploadCoord(CifFileObj* fobj, const char* fName, const char* fSyn)
{
    set_file_columns(fobj, kCoordinates, fName, fSyn);
}

void setUploadConst(CifFileObj* fobj, const char* fName, const char* fSyn)
{
    set_file_columns(fobj, kConstraints, fName, fSyn);
}

// Each of these four looks the table up afresh for one value; getUploadCoord is the way to get
// name and syntax in a single lookup.
CifString getExistingCoordFileName(CifFileObj* fobj) { return first_row_value(fobj, kCoordinates.name); }
CifString getExistingConstFileName(CifFileObj* fobj) { return first_row_value(fobj, kConstraints.name); }
CifString getExistingCoordFileSyn(CifFileObj* fobj) { return first_row_value(fobj, kCoordinates.syntax); }
CifString getExistingConstFileSyn(CifFileObj* fobj) { return first_row_value(fobj, kConstraints.syntax); }
