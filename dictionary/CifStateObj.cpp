// The session state: creating, opening and rebuilding the one-row state table, storing and
// writing it, and reading and setting its columns.
#include "CifStateObj.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CifFileObj.h"
#include "jeq_misclib.h"

namespace {

// Passed to each file object this file creates, whatever its mode.
constexpr int CIF_LINE_LENGTH = 140;
// Marks a cell without a value. New tables are filled with it, and the file objects get it as
// their null marker, so both sides agree on what an unset cell looks like.
constexpr const char* NULL_VALUE = "?";
// Reserved for a session password; the system stores none there.
constexpr const char* PASSWORD_COLUMN = "password";

// The copy comes from new[], so its owner must free it with delete[]. The length includes the
// terminator: "abc" copies 4 bytes. There is no null test, so callers check the pointer first.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

// Treats null and empty alike as not given; a "?" counts as given.
bool Given(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// The match is exact and case-sensitive, and column must not be null, so callers test for that
// before calling.
bool IsPassword(const char* column) {
    return std::strcmp(column, PASSWORD_COLUMN) == 0;
}

CifFileObj* NewFileObject(const char* fileName, int mode) {
    return new CifFileObj(fileName, mode, CIF_LINE_LENGTH, NULL_VALUE, 0, 0);
}

// A temporary file of the working directory, made with a unique name and removed with this
// object; the descriptor mkstemp opens is closed at once (the table file reopens the name).
class TemporaryFile {
public:
    TemporaryFile() : _name("tempCifStateObjXXXXXX") {
        // mkstemp replaces the six X characters in place, so it needs the string's own writable
        // buffer and not a literal.
        const int fd = mkstemp(_name.data());
        if (fd < 0) {
            // An empty name records the failure: Made() reports it, and the destructor then has
            // nothing to unlink.
            _name.clear();
        } else {
            close(fd);
        }
    }
    ~TemporaryFile() {
        if (!_name.empty()) {
            unlink(_name.c_str());
        }
    }
    // Two copies would hold the same name, and the first to go would remove the file under the
    // other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Made() const { return !_name.empty(); }
    const char* Name() const { return _name.c_str(); }

private:
    std::string _name;
};

} // namespace

// The position in this list is the column index in a new table: _InitSessionStateTable adds the
// columns in this order, and _UpdateSessionStateTable writes by the same index. A list shorter
// than NUM_COLUMNS would leave null names at its end.
const char* const CifStateObj::_stateColumnNames[NUM_COLUMNS] = {
    "session_id",
    "category_state_string",
    "file_name_structure_factors",
    "file_format_structure_factors",
    "file_status_structure_factors",
    "file_name_nmr_constraints",
    "file_format_nmr_constraints",
    "file_status_nmr_constraints",
    "file_name_coords",
    "file_format_coords",
    "file_status_coords",
    "file_name_deposition_form",
    "file_format_deposition_form",
    "file_status_deposition_form",
    "context",
    "experimental_method",
    "molecule_type",
    "initial_update",
    "last_update",
    "password",
    "operation",
    "restartable",
    "sid_code",
    "file_name_coupling_constants",
    "file_format_coupling_constants",
    "file_status_coupling_constants",
    "file_name_chemical_shifts",
    "file_format_chemical_shifts",
    "file_status_chemical_shifts",
    "file_name_data_collection",
    "file_format_data_collection",
    "file_status_data_collection",
};

CifStateObj::CifStateObj(const char* objFile, const char* block, int mode, int verbose) {
    // Must come before the early return below, because the destructor runs Reset on these pointers
    // even when nothing was opened.
    Clear();
    _verbose = verbose;
    if (!Given(objFile) || !Given(block)) {
        return;
    }
    _objFileName = CopyText(objFile);
    _stateBlockId = CopyText(block);
    if (mode == MODE_NEW) {
        _fobj = NewFileObject(objFile, WRITE_MODE);
        _sessionState = _InitSessionStateTable();
        // A table that WriteTable accepts is left to the file object, and Reset does not delete
        // it. A refused one still belongs to this object, so it is deleted here and the null
        // pointer makes later reads give "" and later sets give -1.
        if (_fobj->WriteTable(_sessionState, block, TABLE_NAME) < 0) {
            delete _sessionState;
            _sessionState = nullptr;
        }
    } else if (mode == MODE_UPDATE || mode == MODE_RESTART) {
        _fobj = NewFileObject(objFile, UPDATE_MODE);
        // If the block has no state table, _sessionState stays null; the object still exists and
        // Close can still close its file.
        _GetState(block);
    }
}

// Rebuilds the table file from a CIF copy. The values pass from the reader's table into a freshly
// built one, so the new file has the current column set even if the copy has fewer columns or
// another order.
CifStateObj::CifStateObj(const char* stateCifFile, const char* objFile, const char* block,
                         int verbose) {
    Clear();
    _verbose = verbose;
    if (!Given(stateCifFile) || !Given(objFile) || !Given(block)) {
        return;
    }
    _objFileName = CopyText(objFile);
    _stateFileName = CopyText(stateCifFile);
    _stateBlockId = CopyText(block);
    CifFileObj* reader = nullptr;
    ISTable* copy = nullptr;
    ReadCopy(stateCifFile, block, copy, reader);
    _fobj = NewFileObject(objFile, WRITE_MODE);
    // Without a state table in the copy, the session starts from a row of "?" cells.
    _sessionState = copy != nullptr ? _UpdateSessionStateTable(copy) : _InitSessionStateTable();
    if (_fobj->WriteTable(_sessionState, block, TABLE_NAME) < 0) {
        delete _sessionState;
        _sessionState = nullptr;
    }
    // The table in copy lives inside the reader, so the reader may go only after its cells have
    // been taken over above.
    delete reader;
}

// Reads the CIF copy into a table file object in create mode, written to a temporary file
// that is removed at once, and fetches its state table; the table lives as long as the
// reader, which the caller deletes.
void CifStateObj::ReadCopy(const char* stateCifFile, const char* block, ISTable*& copy,
                           CifFileObj*& reader) {
    // Its destructor unlinks the file when this function returns, while the reader lives on in the
    // caller.
    TemporaryFile temporary;
    reader = NewFileObject(temporary.Made() ? temporary.Name() : "tempCifStateObj", WRITE_MODE);
    char* diags = nullptr;
    reader->Read(stateCifFile, diags);
    // The text now belongs to this object, which frees it with delete[] in Reset.
    _stateDiagnostics = diags;
    copy = reader->GetTablePtr(block, TABLE_NAME);
    if (temporary.Made()) {
        reader->CloseFile(TblFileObj::MAKE_BIN, 0);
    }
}

CifStateObj::~CifStateObj() {
    Reset();
}

// Returns -1 without a file object, the negative status if closing fails, and otherwise 0, even
// for a positive status. The file object itself stays until Reset, but the table is gone, so
// values must be read before this call.
int CifStateObj::Close() {
    if (_fobj == nullptr) {
        return -1;
    }
    if (_sessionState != nullptr) {
        _fobj->WriteTable(_sessionState, _stateBlockId, TABLE_NAME);
    }
    // In update mode the file object releases the table when it writes it.
    _sessionState = nullptr;
    const int status = _fobj->CloseFile(TblFileObj::MAKE_BIN, 0);
    if (status < 0) {
        jeq_log_message(1, "The state file %s could not be written (%d)", _objFileName, status);
    }
    return status < 0 ? status : 0;
}

void CifStateObj::Update() {
    if (_fobj != nullptr && _sessionState != nullptr) {
        _fobj->WriteTable(_sessionState, _stateBlockId, TABLE_NAME);
    }
}

int CifStateObj::Write(const char* cifFile) {
    if (_fobj == nullptr) {
        return -1;
    }
    return _fobj->Write(cifFile, 0, 0);
}

// The caller owns the returned copy and frees it with delete[]; null means that no diagnostics
// were kept.
char* CifStateObj::GetDiagnostics() {
    return _stateDiagnostics != nullptr ? CopyText(_stateDiagnostics) : nullptr;
}

// Only forgets the pointers and frees nothing, so it fits a new object or the end of Reset;
// anywhere else it would leak what they own.
void CifStateObj::Clear() {
    _stateFileName = nullptr;
    _objFileName = nullptr;
    _stateDiagnostics = nullptr;
    _stateBlockId = nullptr;
    _verbose = 0;
    _fobj = nullptr;
    _sessionState = nullptr;
}

// The state table is not deleted here because it belongs to the file object. The closing Clear
// leaves null pointers, so a second Reset does nothing.
void CifStateObj::Reset() {
    delete[] _objFileName;
    delete[] _stateFileName;
    delete[] _stateBlockId;
    delete _fobj;
    delete[] _stateDiagnostics;
    Clear();
}

// ---------------------------------------------------------------- the state table

int CifStateObj::_GetState(const char* block) {
    if (_fobj == nullptr) {
        return -1;
    }
    _sessionState = _fobj->GetTablePtr(block, TABLE_NAME);
    // The code -2 tells a missing table from a missing file object, which gives -1.
    if (_sessionState == nullptr) {
        return -2;
    }
    // Whatever an older file held there, the reserved column is never handed on.
    const int col = _sessionState->GetColumnIndex(PASSWORD_COLUMN);
    const char* text = nullptr;
    // The column test must come first, and the text is compared only after a successful read. A
    // cell that already holds "?" is left untouched.
    if (col >= 0 && _sessionState->GetCell(&text, col, 0) == NO_TABLE_ERROR &&
        std::strcmp(text, NULL_VALUE) != 0) {
        CifString value(NULL_VALUE);
        _sessionState->UpdateCell(value, col, 0);
    }
    return 0;
}

// Never returns null: a missing table, an unknown column, an unreadable cell and the reserved
// column all give a new empty string. The caller frees the result with delete[] in every case. An
// unset cell comes back as "?", not as "".
char* CifStateObj::_GetString(ISTable* table, const char* column) {
    const char* text = "";
    if (table != nullptr && column != nullptr && !IsPassword(column)) {
        const int col = table->GetColumnIndex(column);
        // A failed read may have changed text, so it is set back to "" before the copy.
        if (col < 0 || table->GetCell(&text, col, 0) != NO_TABLE_ERROR || text == nullptr) {
            text = "";
        }
    }
    return CopyText(text);
}

char* CifStateObj::_GetSessionString(const char* column) {
    return _GetString(_sessionState, column);
}

// Changes row 0, the only row. An unknown column is refused with -1 and not added, and the
// reserved column can't be set from here.
int CifStateObj::_SetSessionString(const char* value, const char* column) {
    if (_sessionState == nullptr || value == nullptr || column == nullptr || IsPassword(column)) {
        return -1;
    }
    const int col = _sessionState->GetColumnIndex(column);
    if (col < 0) {
        return -1;
    }
    CifString text(value);
    return _sessionState->UpdateCell(text, col, 0) == NO_TABLE_ERROR ? 0 : -1;
}

// The caller owns the new table until WriteTable accepts it.
ISTable* CifStateObj::_InitSessionStateTable() {
    auto* table = new ISTable(TABLE_NAME);
    for (const char* column : _stateColumnNames) {
        table->AddColumn(column, 0);
    }
    // The row must exist before UpdateCell can address row 0.
    table->AddRow();
    CifString value(NULL_VALUE);
    for (int col = 0; col < NUM_COLUMNS; ++col) {
        table->UpdateCell(value, col, 0);
    }
    return table;
}

// A new state table whose cells are taken from the old one by column name; a missing or
// empty cell, and the reserved column, become "?".
ISTable* CifStateObj::_UpdateSessionStateTable(ISTable* old) {
    ISTable* table = _InitSessionStateTable();
    for (int col = 0; col < NUM_COLUMNS; ++col) {
        const char* column = _stateColumnNames[col];
        // The old index may differ from the new one: if "context" is column 3 in the old table,
        // its text still goes to column 14 here. A null old table gives -1.
        const int oldCol = old != nullptr ? old->GetColumnIndex(column) : -1;
        const char* text = nullptr;
        // The order matters: oldCol < 0 also covers a null old table, so GetCell is not reached
        // through a null pointer.
        if (IsPassword(column) || oldCol < 0 || old->GetCell(&text, oldCol, 0) != NO_TABLE_ERROR ||
            text == nullptr || text[0] == '\0') {
            // Skipping is enough, since _InitSessionStateTable has already put "?" in this cell.
            continue;
        }
        CifString value(text);
        table->UpdateCell(value, col, 0);
    }
    return table;
}
