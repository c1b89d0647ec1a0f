// Mail templates: plain-text letters whose fields name values of the session (its id, the
// codes given to the deposition, today's date, the destination, any cell of its tables).
#pragma once

#include "CifString.h"

class CifFileObj;

// Expands templateFile into outFile (created or emptied), one output line per template
// line, and traces the work in the session's mail_template.log. The numbers may be null;
// `both` has no effect. True when the template was read and outFile written whole; false
// (errno telling why) otherwise, and outFile is then not a letter to send.
bool fill_mail_template(CifFileObj* fobj, const char* blockId, const char* templateFile,
                        const char* outFile, const char* depNum, const char* qarnNum,
                        const char* dovyNum, const char* qoxNum, bool both);

// Sets retVal to the cell (row numbers from 0), or to the empty text when the table, column
// or row is missing or the cell holds "?" or ".".
void get_value_for(CifString& retVal, CifFileObj* fobj, const char* blockId,
                   const char* tableName, const char* columnName, int rowNum);

// Today's local date: 1 "5 March 2026", 2 "2026-03-05", 3 "03/05/2026".
CifString get_now_date_string(int format);
