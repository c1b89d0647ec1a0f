// The drivers of the "precheck" and "validate" operations: the syntax check page of the
// session's imported data files and the validation report with its redirect.
#pragma once

#include "CgiEntry.h"

class CifStateObj;

// Writes the whole answer to standard output. With neither coordinates nor structure
// factors imported it answers with an apology page and ends the process (status 0).
void velk_data_check_drv(const char* ufid, UPD_HANDLE* upd, CifStateObj* sobj);
// Writes validation-report.html into the session's scratch folder and answers with a local
// redirect to it; syncheck asks for the syntax check first. A report file that cannot be
// created gives an error page instead.
void velk_validation_drv(const char* ufid, UPD_HANDLE* upd, CifStateObj* sobj, int syncheck);
