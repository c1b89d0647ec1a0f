// The archive-style id of a deposition ("DOVY" and six digits from the site's deposition
// counter), kept with the finishing program although no request asks for one.
#pragma once

#include <string>

class CifFileObj;

// Outside the data bank's own context, the database_code of the first database_2 row whose
// database_id is "DOVY" (else "JEQ") when it holds a real code (neither unset nor
// "NEW-ENTRY" in any case). Otherwise the site's deposition counter is advanced and the new
// count becomes "DOVY" and six digits. "" when no id can be given: a count above 999999 or
// below 0, or a counter that could not be stored (the same id would be handed out again).
std::string assign_deposition_id(CifFileObj* tableFile, const char* blockId);
