// The STAR writer: every tree node writes itself as STAR text to the stream `os` in the
// library's layout; output is collected and handed to the stream, flushed, once per call.
#pragma once

#include <iosfwd>
#include <string>

class StarFileNode;

// The stream every Unparse writes to; the calling program sets it.
extern std::ostream* os;
// One indentation level: three spaces.
extern const std::string INDENT;
// Spaces written after each value of a tabular loop row.
extern int g_columnPadSpaces;
// The root being written (set while a file writes itself) and the line up to which its skipped
// texts have been considered.
extern StarFileNode* g_root;
extern int prevCheckLineNum;

// Puts back at most one skipped text of the root being written, before the node at this line.
void printSkipped(int thisLineNum);
// True when the text reads as a plain decimal number (blanks, sign, digits, point, digits).
bool isItNumeric(std::string str);
void setColumnPadSpaces(int columnPadSpaces);
// Kept for callers of the library's interface; does nothing.
void setNMRSTARFormat(StarFileNode* commentMap, StarFileNode* stfn);
