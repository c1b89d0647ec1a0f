// The operation driver's steps around the drivers of the deposition core: the kinds of
// file the session holds and the dispatch of the named operation.
#pragma once

#include "CgiEntry.h"

class CifStateObj;

// The kinds of file the session holds (release with delete): read from the state when its
// main data file is marked exactly "loaded", otherwise taken from the request's files,
// which are imported now (the import may end the process itself).
UPD_HANDLE* operation_file_handle(CifStateObj* state);

// Ends the request with the site's error page (status 0), before anything is read or
// stored, unless op names an operation (null or empty is "edit"; names compare exactly).
void require_session_operation(const char* op);

// Stores the operation op names in the state and runs its driver, which writes the answer;
// a null or empty op is "edit". False, with nothing stored, run or answered, for a name
// that is no operation (names compare exactly).
bool run_session_operation(const char* op, UPD_HANDLE* handle, CifStateObj* state);
