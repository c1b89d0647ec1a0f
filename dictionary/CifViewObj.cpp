// The interface view's life: opening a view table file read-only or building one from
// view CIF text, binding the five view tables, closing, and the debug dump of the tables.
#include "CifViewObj.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CifFileObj.h"
#include "ViewTrigger.h"
#include "jeq_misclib.h"

namespace {

constexpr int CIF_LINE_LENGTH = 140;

// Null passes through as null, which lets GetViewDiagnostics hand over its member unchecked. Other
// results come from new[] and need delete[].
char* CopyText(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

bool Given(const char* text) {
    return text != nullptr && text[0] != '\0';
}

} // namespace

// Opens an existing view file in read mode. With a missing name the object stays empty: no file
// object and no tables, which Close and the destructor both accept.
CifViewObj::CifViewObj(const char* objFileName, const char* blockName, int verbose) {
    debug_this_func = false;
    Clear();
    _verbose = verbose;
    // Clear doesn't touch this member, so each constructor sets it; it keeps this value unless
    // _GetView finds the matching group row.
    _firstDataGroup = NO_DATA_GROUP;
    if (!Given(objFileName) || !Given(blockName)) {
        return;
    }
    _objFileName = CopyText(objFileName);
    _viewBlockId = CopyText(blockName);
    _fobj = new CifFileObj(objFileName, READ_MODE, CIF_LINE_LENGTH, "?", 0, 0);
    _GetView(blockName);
    // Tests the item table rather than the code from _GetView. With -2 or -3 the pointer is null
    // and no checkpoint is taken; with -4 the items are already bound, so the checkpoint still
    // runs.
    if (_items != nullptr) {
        checkpointManCodes(INITIAL_CHECKPOINT);
    }
}

// Builds the table file from view text in write mode, then binds the tables in the same way as the
// other constructor.
CifViewObj::CifViewObj(const char* viewFileName, const char* objFileName, const char* blockName,
                       int verbose) {
    debug_this_func = false;
    Clear();
    _verbose = verbose;
    _firstDataGroup = NO_DATA_GROUP;
    if (!Given(viewFileName) || !Given(objFileName) || !Given(blockName)) {
        return;
    }
    _viewFileName = CopyText(viewFileName);
    _objFileName = CopyText(objFileName);
    _viewBlockId = CopyText(blockName);
    _fobj = new CifFileObj(objFileName, WRITE_MODE, CIF_LINE_LENGTH, "?", 0, 0);
    char* diags = nullptr;
    // Must run before _GetView, which looks up the tables that this call loads from the text.
    _fobj->Read(viewFileName, diags);
    // This object now owns the text and frees it with delete[] in Reset.
    _viewDiagnostics = diags;
    _GetView(blockName);
    if (_items != nullptr) {
        checkpointManCodes(INITIAL_CHECKPOINT);
    }
}

CifViewObj::~CifViewObj() {
    Reset();
}

// Having no file object counts as success here and gives 0. A negative status is logged and
// returned; a positive one becomes 0.
int CifViewObj::Close() {
    if (_fobj == nullptr) {
        return 0;
    }
    const int status = _fobj->CloseFile(TblFileObj::MAKE_BIN, 0);
    if (status < 0) {
        jeq_log_message(1, "The view table file %s could not be written (%d)",
                        _objFileName != nullptr ? _objFileName : "", status);
    }
    return status < 0 ? status : 0;
}

// Forgets pointers without freeing them, so owned members must be released first, as Reset does.
void CifViewObj::Clear() {
    _viewFileName = nullptr;
    _objFileName = nullptr;
    _viewDiagnostics = nullptr;
    _viewBlockId = nullptr;
    _verbose = 0;
    _fobj = nullptr;
    _groups = nullptr;
    _categories = nullptr;
    _items = nullptr;
    _enumTies = nullptr;
    _manCodeOver = nullptr;
}

// The five view table pointers are not deleted, because the tables go with the file object.
void CifViewObj::Reset() {
    delete[] _viewFileName;
    delete[] _objFileName;
    delete[] _viewDiagnostics;
    delete[] _viewBlockId;
    // The answers and triggers go first: the answers name tables the file object owns.
    _answers.clear();
    _triggers.clear();
    delete _fobj;
    Clear();
}

// The caller frees the copy with delete[]; null means that there were no diagnostics.
char* CifViewObj::GetViewDiagnostics() {
    return CopyText(_viewDiagnostics);
}

int CifViewObj::GetNumViewCategories() {
    ISTable* categories = Bound(_categories);
    return categories != nullptr ? categories->GetNumRows() : 0;
}

int CifViewObj::_GetView(const char* blockName) {
    if (_fobj == nullptr) {
        return -1;
    }
    // In binding order; a required table that is missing stops the binding with its code.
    const struct {
        const char* name;
        // Points at the member itself, so the loop below binds each table straight into this
        // object.
        ISTable** slot;
        int missingCode; // 0 for an optional table
    } tables[] = {
        {"jeq_view_category", &_categories, -2},       {"jeq_view_item", &_items, -3},
        {"jeq_view_category_group", &_groups, -4},     {"enumeration_ties", &_enumTies, 0},
        {"mandatory_code_override", &_manCodeOver, 0},
    };
    // Tables after a missing required one are not looked up and keep the null from Clear: without
    // "jeq_view_item" the code is -3, and the groups and both optional tables stay unbound.
    for (const auto& spec : tables) {
        *spec.slot = _fobj->GetTablePtr(blockName, spec.name);
        if (*spec.slot == nullptr && spec.missingCode != 0) {
            return spec.missingCode;
        }
    }
    // No null test is needed: the loop has already returned -4 if the groups were missing.
    const int idCol = _groups->GetColumnIndex("view_group_id");
    if (idCol < 0) {
        // A group table without this column is no error; _firstDataGroup just stays as the
        // constructor set it.
        return 0;
    }
    // Only ROW_OUT_OF_BOUNDS ends the scan, so a row marked deleted doesn't cut it short. The
    // first match wins: if the id stands in rows 3 and 5, _firstDataGroup becomes 3.
    for (int row = 0; _groups->IsDelete(row) != ROW_OUT_OF_BOUNDS; ++row) {
        const char* id = nullptr;
        if (_groups->GetCell(&id, idCol, row) == NO_TABLE_ERROR &&
            std::strcmp(id, "chem_shift_reference") == 0) {
            _firstDataGroup = row;
            break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- debug dump

namespace {

// A private folder in the temporary directory, removed unless it is kept.
class PrivateFolder {
public:
    PrivateFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(Given(base) ? base : "/tmp") + "/velk-view-dumpXXXXXX";
        // mkdtemp fills in the X characters in place and creates the folder with access for its
        // owner only. On failure _path stays empty, which Made() reports.
        if (mkdtemp(pattern.data()) != nullptr) {
            _path = pattern;
        }
    }
    ~PrivateFolder() {
        if (!_keep && !_path.empty()) {
            // rmdir removes only an empty folder, so files made inside must be deleted before this
            // runs.
            rmdir(_path.c_str());
        }
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool Made() const { return !_path.empty(); }
    std::string File(const char* name) const { return _path + "/" + name; }
    void Keep() { _keep = true; }

private:
    std::string _path;
    bool _keep = false;
};

bool WriteTemplate(const std::string& path) {
    // The x flag makes the open fail if the file already exists, so nothing is overwritten.
    FILE* f = std::fopen(path.c_str(), "wx");
    if (f == nullptr) {
        return false;
    }
    std::fputs("data_dumpView\n\n_Header.title 'DebugDumpViewFile'\n \n", f);
    // Buffered text may reach the disk only at closing, so a write error can first show here.
    return std::fclose(f) == 0;
}

// Frees both levels: each name and then the array. A null array with n of 0 is harmless.
void DeleteNames(char** names, int n) {
    for (int i = 0; i < n; ++i) {
        delete[] names[i];
    }
    delete[] names;
}

} // namespace

// Works in two passes: a small template gives a table file with one data block, then that file is
// reopened for update and the bound tables are added to the block.
void CifViewObj::DebugDumpViewFile() {
    PrivateFolder folder;
    if (!folder.Made()) {
        return;
    }
    const std::string templ = folder.File("DUMMY_template.cif");
    const std::string dump = folder.File("DUMPVIEW.psf");
    if (!WriteTemplate(templ)) {
        return;
    }
    {
        // The inner scope destroys this file object before the same file is opened again below.
        CifFileObj made(dump.c_str(), WRITE_MODE, CIF_LINE_LENGTH, "?", 0, 0);
        char* diags = nullptr;
        made.Read(templ.c_str(), diags);
        delete[] diags;
        made.CloseFile(TblFileObj::MAKE_BIN, 0);
    }
    // The template has served its purpose once it is read; removing it leaves just the dump in the
    // kept folder.
    std::remove(templ.c_str());
    CifFileObj file(dump.c_str(), UPDATE_MODE, CIF_LINE_LENGTH, "?", 0, 0);
    char* block = file.GetBlockName(0);
    if (block != nullptr) {
        for (ISTable* table : {_groups, _categories, _items, _enumTies, _manCodeOver}) {
            if (table == nullptr) {
                continue;
            }
            // The originals belong to _fobj, while a table accepted by WriteTable is left to the
            // dump file, so a copy is written. A refused copy is still owned here and is deleted.
            auto* copy = new ISTable(table->GetName());
            copy->Copy(table);
            if (file.WriteTable(copy, block, table->GetName()) < 0) {
                delete copy;
            }
        }
        int n = 0;
        char** names = file.GetTableNames(block, n);
        for (int i = 0; i < n; ++i) {
            ISTable* table = file.GetTablePtr(block, names[i]);
            if (table != nullptr) {
                file.WriteTable(table, block, names[i]);
            }
        }
        DeleteNames(names, n);
        delete[] block;
    }
    file.CloseFile(TblFileObj::MAKE_BIN, 0);
    // Reached only after the dump is closed; the earlier returns leave the flag unset, so the
    // folder's destructor tries to remove it. The path is printed because the folder name is
    // different on each run.
    folder.Keep();
    std::fprintf(stderr, "DebugDumpViewFile: view tables written to %s\n", dump.c_str());
}
