// Interface tables in memory and their CIF text, read and written with the table library's
// CIF reader and writer (line length 140, null value "?").
#include "InterfaceTables.h"

#include "CifFileObj.h"
#include "ISTable.h"
#include "ReaderFindings.h"
#include "StagedFile.h"

#include <cerrno>
#include <memory>

namespace {

// Holds tables as columns of text and moves them to and from the table library's objects for CIF
// reading and writing. Writing hands each table over to an in-memory table file, which is then
// written to a staged path and committed; reading goes the other way, copying the first block's
// tables cell by cell. Columns may be shorter than their table's row count, and the missing cells
// read as the null value. Handing over empties the tables, so whatever needs their rows must run
// before a write.
const std::string kNull = "?";
const int kLineLength = 140;
const int kCreateMode = 2;

// A table file in create mode opens nothing and writes nothing unless asked to: the tables
// stay in memory, where the CIF reader and writer reach them.
CifFileObj* memory_table_file(const std::string& besides) {
    return new CifFileObj((besides + ".tables-in-memory").c_str(), kCreateMode, kLineLength,
                          kNull.c_str(), 0, 0);
}

// Both the array and each of its n strings are separate allocations; the default deleter would
// free the array alone, so the count travels with the pointer.
struct TextArrayDeleter {
    int n;
    void operator()(char** names) const {
        for (int i = 0; i < n; ++i)
            delete[] names[i];
        delete[] names;
    }
};

} // namespace

std::size_t InterfaceTable::column(const std::string& item) {
    // The size before adding is the new column's position, so index_, names_ and cells_ must grow
    // together. The new column starts without cells, even when the table already has rows.
    auto [it, added] = index_.emplace(item, names_.size());
    if (added) {
        names_.push_back(item);
        cells_.emplace_back();
    }
    return it->second;
}

long InterfaceTable::find_column(const std::string& item) const {
    auto it = index_.find(item);
    return it == index_.end() ? -1 : static_cast<long>(it->second);
}

void InterfaceTable::set(std::size_t col, const std::string& value) {
    // Needs an earlier add_row, as the cell written is at rows_ - 1. With 5 rows and 2 cells held,
    // the column grows to 5, cells 2 to 4 become "?", and cell 4 then takes the value.
    std::vector<std::string>& cells = cells_[col];
    // Cells of rows that never set this column stay "?"; they are filled in only here.
    if (cells.size() < rows_)
        cells.resize(rows_, kNull);
    cells[rows_ - 1] = value;
}

const std::string& InterfaceTable::cell(std::size_t col, std::size_t row) const {
    const std::vector<std::string>& cells = cells_[col];
    // Only the row is checked against the column's length; col must come from column() or a
    // find_column() result that is not -1. The reference may dangle once set() grows the column.
    return row < cells.size() ? cells[row] : kNull;
}

ISTable* InterfaceTable::take_table() {
    auto table = std::make_unique<ISTable>(name_.c_str());
    for (std::size_t c = 0; c < names_.size(); ++c) {
        ReVarCifArray<CifString> values;
        for (std::size_t r = 0; r < rows_; ++r)
            values.Add(CifString(cell(c, r).c_str()));
        // Releasing each column right after copying it keeps at most one column held twice. rows_
        // is reset only after the loop, because the later columns still need it to be padded to
        // full length.
        std::vector<std::string>().swap(cells_[c]);
        table->AddColumn(names_[c].c_str());
        // A table without rows still passes on its column names.
        if (rows_ > 0)
            table->FillColumn(values, static_cast<int>(c));
    }
    rows_ = 0;
    return table.release();
}

InterfaceTable& InterfaceFile::table(const std::string& name) {
    auto [it, added] = index_.emplace(name, tables_.size());
    if (added)
        tables_.emplace_back(name);
    return tables_[it->second];
}

const InterfaceTable* InterfaceFile::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : &tables_[it->second];
}

std::unique_ptr<CifFileObj> InterfaceFile::take_table_file(const std::string& path,
                                                           std::string& error) {
    std::unique_ptr<CifFileObj> file(memory_table_file(path));
    CifString blockName = file->AddDataBlock(block.c_str());
    for (InterfaceTable& t : tables_) {
        ISTable* table = t.take_table();
        // A table that was not stored still belongs to this method and is deleted here; a stored
        // one is left to the file. By then this table and those before it have lost their rows, so
        // a failed call cannot simply be repeated.
        if (file->WriteTable(table, blockName.Text(), t.name().c_str()) < 0) {
            delete table;
            error = path + ": the table " + t.name() + " cannot be stored\n";
            return nullptr;
        }
    }
    return file;
}

bool InterfaceFile::write(const std::string& path, std::string& error) {
    std::unique_ptr<CifFileObj> held = take_table_file(path, error);
    if (!held)
        return false;
    CifFileObj& file = *held;
    StagedFile out(path);
    if (!out.ok()) {
        error = out.error() + "\n";
        return false;
    }
    // Cleared so that an older error is not reported as the reason for this write's failure.
    errno = 0;
    const int written = file.Write(out.temp_path().c_str(), 0, 0);
    // This result concerns the content, not the disk, so it is reported without a system reason.
    if (written == -2) {
        error = path + ": a name or value has no CIF form that reads back unchanged\n";
        return false;
    }
    // The system's reason goes with the failure: a full disk is the server's fault, not the
    // file's.
    if (written != 1 || !out.commit()) {
        // commit() runs only after a complete write, since the test stops at the first failure.
        error = unwritten_output(path, errno);
        return false;
    }
    return true;
}

bool InterfaceFile::read(const std::string& path, std::string& error) {
    std::unique_ptr<CifFileObj> held(memory_table_file(path));
    CifFileObj& file = *held;
    char* diags = nullptr;
    int errors = 0;
    int warnings = 0;
    const int status = file.Read(path.c_str(), diags, errors, warnings);
    std::unique_ptr<char[]> diagText(diags);
    // Syntax errors fail the read even when the status is 0; warnings alone do not.
    if (status != 0 || errors > 0) {
        error = path + ": not readable as CIF text\n";
        if (diagText)
            error += diagText.get();
        return false;
    }
    if (file.GetNumBlocks() < 1) {
        error = path + ": no data block\n";
        return false;
    }
    std::unique_ptr<char[]> name(file.GetBlockName(0));
    block = name.get();
    int n = 0;
    char** rawNames = file.GetTableNames(block.c_str(), n);
    std::unique_ptr<char*[], TextArrayDeleter> names(rawNames, TextArrayDeleter{n});
    for (int i = 0; i < n; ++i) {
        ISTable* source = file.GetTablePtr(block.c_str(), names[i]);
        if (source == nullptr)
            continue;
        // table() returns an existing table of that name, so reading into an object that already
        // holds it appends rows.
        InterfaceTable& t = table(names[i]);
        std::unique_ptr<ReVarCifArray<CifString>> columns(source->GetColumnNames());
        // Maps the source's column positions to those in t, which differ when t already had
        // columns in another order.
        std::vector<std::size_t> cols;
        for (int c = 0; c < source->GetNumColumns(); ++c)
            cols.push_back(t.column((*columns)[c].Text()));
        for (int r = 0; r < source->GetNumRows(); ++r) {
            t.add_row();
            for (std::size_t c = 0; c < cols.size(); ++c) {
                const char* text = "";
                source->GetCell(&text, static_cast<int>(c), r);
                // A null text is stored as an empty string, which stays distinct from the "?" of a
                // cell never set.
                t.set(cols[c], text ? text : "");
            }
        }
    }
    return true;
}

std::string replace_extension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a directory: "a.b/file" with ".str" gives
    // "a.b/file.str", while "a.b/file.cif" gives "a.b/file.str" too.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}
