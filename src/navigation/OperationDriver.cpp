// The operation driver's steps: which kinds of file the session holds and the table of the
// operations a request may name.
#include "OperationDriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CgiStartup.h"
#include "PageSkeleton.h"
#include "CifStateObj.h"
#include "EditionSwitches.h"
#include "EditorDrivers.h"
#include "FileImport.h"
#include "ValidationDrivers.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// The editor driver prepares a new session once and marks it restartable; every later
// "edit" of the session rebuilds it with the restart driver.
void run_edit(UPD_HANDLE* handle, CifStateObj* state)
{
    // The state hands over an array that is freed here on both paths. Only the exact text "true"
    // leads to the restart driver; a null result counts as not restartable.
    std::unique_ptr<char[]> restartable(state->GetSessionRestartable());
    jeq_log_message(10, "velk-operation-driver: session restartable:  %s", restartable ? restartable.get() : "");
    if (restartable && std::strcmp(restartable.get(), "true") == 0) {
        jeq_log_message(1, "velk-operation-driver: doing restart driver.\n");
        velk_editor_restart(VELK_UNIQUE_ID);
    } else {
        jeq_log_message(1, "velk-operation-driver: doing initial driver.\n");
        // Only the first preparation receives the file handle and the state; the restart driver
        // works from the session id alone.
        velk_editor_drv(VELK_UNIQUE_ID, handle, state);
    }
}

void run_precheck(UPD_HANDLE* handle, CifStateObj* state) { velk_data_check_drv(VELK_UNIQUE_ID, handle, state); }

void run_validate(UPD_HANDLE* handle, CifStateObj* state) { velk_validation_drv(VELK_UNIQUE_ID, handle, state, 0); }

struct Operation {
    const char* name;
    void (*run)(UPD_HANDLE*, CifStateObj*);
};

// Supporting another operation takes one row here and a function of this signature. Names must
// differ, because the search stops at the first match.
const Operation kOperations[] = {
    {"edit", run_edit},
    {"precheck", run_precheck},
    {"validate", run_validate},
};

const Operation* find_operation(const char* op)
{
    // The return-to-tool link of the pages comes without an operation.
    const char* name = (op == nullptr || *op == '\0') ? "edit" : op;
    // The result points into the static table, so it stays valid for the whole run and nobody
    // frees it.
    for (const Operation& operation : kOperations)
        if (std::strcmp(operation.name, name) == 0) return &operation;
    return nullptr;
}

} // namespace

void require_session_operation(const char* op)
{
    // A null op was turned into "edit" by the search and has already returned here, so the log
    // line below never formats a null pointer.
    if (find_operation(op) != nullptr) return;
    jeq_log_message(1, "velk-operation-driver: session %s: no operation named %s; nothing was done", VELK_UNIQUE_ID,
                    op);
    end_with_failure_page("Session Error ...", "The deposition tool has no such operation, so nothing was done. "
                                               "Please return to your session through its restart ID.");
}

UPD_HANDLE* operation_file_handle(CifStateObj* state)
{
    std::unique_ptr<char[]> coords(state->GetSessionStatusCoords());
    // A null status becomes "", which is not "loaded" and therefore leads to the import.
    const char* status = coords ? coords.get() : "";
    jeq_log_message(10, "velk-operation-driver: fLoad is :  %s", status);
    if (std::strcmp(status, "loaded") == 0) return get_file_upload_status(state);
    return velk_file_import_drv(state);
}

bool run_session_operation(const char* op, UPD_HANDLE* handle, CifStateObj* state)
{
    jeq_log_message(10, "velk-operation-driver: op           is :  %s", op != nullptr ? op : "");
    jeq_log_message(10, "velk-operation-driver: server is:  %s", HT_SERVER_NAME);
    const Operation* operation = find_operation(op);
    if (operation == nullptr) {
        jeq_log_message(2, "velk-operation-driver: no operation named %s", op);
        return false;
    }
    // The table's own name is stored, not op, so a request without an operation is recorded as
    // "edit". It is set before the driver runs, so the state the driver receives already carries
    // it.
    state->SetSessionOperation(operation->name);
    operation->run(handle, state);
    return true;
}
