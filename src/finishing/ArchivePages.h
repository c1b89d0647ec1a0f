// Pages of a deposition with the structure archive that no request path writes: the
// acceptance page with the entry's summary tables and the refusal for a missing contact.
#pragma once

#include <cstdio>

class CifBuilder;
class CifFileObj;
class CifViewObj;

// The whole "DOVY Deposition" page (header lines with window target "_top"): the acceptance,
// the archive-side id idName and, when set, the archive id qoxId; when the view has viewable
// categories, where the complete data will be mailed, the restart id ufid and one summary
// table per viewable category. Flushes the stream.
void html_display_accept_deposition(CifBuilder& dictionary, FILE* out, CifFileObj* tableFile,
                                    CifViewObj* view, const char* blockId, const char* ufid,
                                    const char* email, const char* idName, int style,
                                    const char* qoxId);

// Returns at once when audit_contact_author holds a set e-mail address; otherwise writes the
// whole "Missing Data" page naming the view's category to fill in, closes the log and ends the
// process with status 0.
void html_display_missing_data_message(FILE* out, CifFileObj* tableFile, CifViewObj* view,
                                       const char* blockId, const char* ufid, int style);
