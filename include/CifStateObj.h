// CifStateObj: the state of one deposition session, one row of 32 text columns (table
// dovy_tool_session_state) kept in a table file (StateObj.odb), with a CIF text copy
// (StateObj.cif) from which a restarted session is rebuilt.
//
// Ownership: every Get accessor and GetDiagnostics return a new character array that the
// caller releases with delete[]. Set accessors copy the value; it must not be null.
// The password column is reserved: it always holds "?", no operation sets or returns it,
// and a state rebuilt from a copy gets "?" there whatever the copy held.
// Changes reach the file only through Update or Close; destruction writes nothing of its own.
#pragma once

#include "ISTable.h"

class CifFileObj;

class CifStateObj {
public:
    static constexpr int MODE_NEW = 1;
    static constexpr int MODE_UPDATE = 2;
    static constexpr int MODE_RESTART = 3;
    static constexpr int TRUE = 1;
    static constexpr int FALSE = 0;
    static constexpr int NUM_COLUMNS = 32;
    static constexpr const char* TABLE_NAME = "dovy_tool_session_state";

    // MODE_NEW makes a state of "?" that Close writes to a new file; MODE_UPDATE and
    // MODE_RESTART open the file for update and bind its state table. Another mode gives a
    // state object without a file or table.
    CifStateObj(const char* objFile, const char* block, int mode, int verbose);
    // Rebuilds the state from its CIF copy into a new state file that Close writes: columns
    // the copy lacks or holds empty are "?". When the copy cannot be read or has problems,
    // GetDiagnostics says so, and the caller may keep the old state instead of closing.
    CifStateObj(const char* stateCifFile, const char* objFile, const char* block, int verbose);
    ~CifStateObj();
    CifStateObj(const CifStateObj&) = delete;
    CifStateObj& operator=(const CifStateObj&) = delete;

    // Stores the state table and writes the file: 0, or a negative status (-1 without a
    // file object). Afterwards the object may only be destroyed.
    int Close();
    // Stores the state table without closing.
    void Update();
    // Writes the state file as CIF text: the writer's result (1 on success), -1 without a
    // file object.
    int Write(const char* cifFile);
    char* GetDiagnostics();
    void Clear();
    void Reset();

    // ---- accessors (Get: a new text, "" without a state table; Set: 0, or -1)
    char* GetSessionId() { return _GetSessionString("session_id"); }
    int SetSessionId(const char* v) { return _SetSessionString(v, "session_id"); }
    char* GetSessionStateString() { return _GetSessionString("category_state_string"); }
    int SetSessionStateString(const char* v) {
        return _SetSessionString(v, "category_state_string");
    }
    char* GetSessionContext() { return _GetSessionString("context"); }
    int SetSessionContext(const char* v) { return _SetSessionString(v, "context"); }
    char* GetSessionExpMethod() { return _GetSessionString("experimental_method"); }
    int SetSessionExpMethod(const char* v) { return _SetSessionString(v, "experimental_method"); }
    char* GetSessionMolType() { return _GetSessionString("molecule_type"); }
    int SetSessionMolType(const char* v) { return _SetSessionString(v, "molecule_type"); }
    char* GetSessionInitDate() { return _GetSessionString("initial_update"); }
    int SetSessionInitDate(const char* v) { return _SetSessionString(v, "initial_update"); }
    char* GetSessionUpDate() { return _GetSessionString("last_update"); }
    int SetSessionUpDate(const char* v) { return _SetSessionString(v, "last_update"); }
    char* GetSessionOperation() { return _GetSessionString("operation"); }
    int SetSessionOperation(const char* v) { return _SetSessionString(v, "operation"); }
    char* GetSessionRestartable() { return _GetSessionString("restartable"); }
    int SetSessionRestartable(const char* v) { return _SetSessionString(v, "restartable"); }
    char* GetSessionSIDCode() { return _GetSessionString("sid_code"); }
    int SetSessionSIDCode(const char* v) { return _SetSessionString(v, "sid_code"); }

    // Uploaded files: name, format and status by kind.
    char* GetSessionFileSF() { return _GetSessionString("file_name_structure_factors"); }
    int SetSessionFileSF(const char* v) {
        return _SetSessionString(v, "file_name_structure_factors");
    }
    char* GetSessionFormatSF() { return _GetSessionString("file_format_structure_factors"); }
    int SetSessionFormatSF(const char* v) {
        return _SetSessionString(v, "file_format_structure_factors");
    }
    char* GetSessionStatusSF() { return _GetSessionString("file_status_structure_factors"); }
    int SetSessionStatusSF(const char* v) {
        return _SetSessionString(v, "file_status_structure_factors");
    }
    char* GetSessionFileNC() { return _GetSessionString("file_name_nmr_constraints"); }
    int SetSessionFileNC(const char* v) {
        return _SetSessionString(v, "file_name_nmr_constraints");
    }
    char* GetSessionFormatNC() { return _GetSessionString("file_format_nmr_constraints"); }
    int SetSessionFormatNC(const char* v) {
        return _SetSessionString(v, "file_format_nmr_constraints");
    }
    char* GetSessionStatusNC() { return _GetSessionString("file_status_nmr_constraints"); }
    int SetSessionStatusNC(const char* v) {
        return _SetSessionString(v, "file_status_nmr_constraints");
    }
    char* GetSessionFileCoords() { return _GetSessionString("file_name_coords"); }
    int SetSessionFileCoords(const char* v) { return _SetSessionString(v, "file_name_coords"); }
    char* GetSessionFormatCoords() { return _GetSessionString("file_format_coords"); }
    int SetSessionFormatCoords(const char* v) { return _SetSessionString(v, "file_format_coords"); }
    char* GetSessionStatusCoords() { return _GetSessionString("file_status_coords"); }
    int SetSessionStatusCoords(const char* v) { return _SetSessionString(v, "file_status_coords"); }
    // The Data accessors address the coordinate columns.
    char* GetSessionFileData() { return GetSessionFileCoords(); }
    int SetSessionFileData(const char* v) { return SetSessionFileCoords(v); }
    char* GetSessionFormatData() { return GetSessionFormatCoords(); }
    int SetSessionFormatData(const char* v) { return SetSessionFormatCoords(v); }
    char* GetSessionStatusData() { return GetSessionStatusCoords(); }
    int SetSessionStatusData(const char* v) { return SetSessionStatusCoords(v); }
    char* GetSessionFileDF() { return _GetSessionString("file_name_deposition_form"); }
    int SetSessionFileDF(const char* v) {
        return _SetSessionString(v, "file_name_deposition_form");
    }
    char* GetSessionFormatDF() { return _GetSessionString("file_format_deposition_form"); }
    int SetSessionFormatDF(const char* v) {
        return _SetSessionString(v, "file_format_deposition_form");
    }
    char* GetSessionStatusDF() { return _GetSessionString("file_status_deposition_form"); }
    int SetSessionStatusDF(const char* v) {
        return _SetSessionString(v, "file_status_deposition_form");
    }
    char* GetSessionFileCC() { return _GetSessionString("file_name_coupling_constants"); }
    int SetSessionFileCC(const char* v) {
        return _SetSessionString(v, "file_name_coupling_constants");
    }
    char* GetSessionFormatCC() { return _GetSessionString("file_format_coupling_constants"); }
    int SetSessionFormatCC(const char* v) {
        return _SetSessionString(v, "file_format_coupling_constants");
    }
    char* GetSessionStatusCC() { return _GetSessionString("file_status_coupling_constants"); }
    int SetSessionStatusCC(const char* v) {
        return _SetSessionString(v, "file_status_coupling_constants");
    }
    char* GetSessionFileCS() { return _GetSessionString("file_name_chemical_shifts"); }
    int SetSessionFileCS(const char* v) {
        return _SetSessionString(v, "file_name_chemical_shifts");
    }
    char* GetSessionFormatCS() { return _GetSessionString("file_format_chemical_shifts"); }
    int SetSessionFormatCS(const char* v) {
        return _SetSessionString(v, "file_format_chemical_shifts");
    }
    char* GetSessionStatusCS() { return _GetSessionString("file_status_chemical_shifts"); }
    int SetSessionStatusCS(const char* v) {
        return _SetSessionString(v, "file_status_chemical_shifts");
    }
    char* GetSessionFileDC() { return _GetSessionString("file_name_data_collection"); }
    int SetSessionFileDC(const char* v) {
        return _SetSessionString(v, "file_name_data_collection");
    }
    char* GetSessionFormatDC() { return _GetSessionString("file_format_data_collection"); }
    int SetSessionFormatDC(const char* v) {
        return _SetSessionString(v, "file_format_data_collection");
    }
    char* GetSessionStatusDC() { return _GetSessionString("file_status_data_collection"); }
    int SetSessionStatusDC(const char* v) {
        return _SetSessionString(v, "file_status_data_collection");
    }

    // The column names of the state table, in order.
    static const char* const _stateColumnNames[NUM_COLUMNS];

protected:
    int _GetState(const char* block);
    char* _GetSessionString(const char* column);
    int _SetSessionString(const char* value, const char* column);
    char* _GetString(ISTable* table, const char* column);
    ISTable* _InitSessionStateTable();
    ISTable* _UpdateSessionStateTable(ISTable* old);

    char* _stateFileName;
    char* _objFileName;
    char* _stateDiagnostics;
    char* _stateBlockId;
    int _verbose;
    CifFileObj* _fobj;
    ISTable* _sessionState;

private:
    void ReadCopy(const char* stateCifFile, const char* block, ISTable*& copy, CifFileObj*& reader);
};
