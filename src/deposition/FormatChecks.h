// Coordinate and structure-factor files handed to the archive tool set: the pre-checks and
// their "Data Syntax Check" page, the format translations, the CIF-to-CIF rebuild of a
// session's table file and the line-end filter of uploaded text files.
#pragma once

#include <cstdio>

class CifFileObj;
class CifViewObj;

// 1 when the pre-checker of the format ("pdb" or "cif") ran cleanly and left no report
// rptFile in dirPath, 0 otherwise. The report is deleted before the run; a pre-checker that
// cannot run, crashes or ends non-zero fails the check, and its report then says so.
int coordinate_format_ok(const char* formatType, const char* dirPath, const char* rootName,
                         const char* rptFile);
// The same for structure factors ("cif" only runs a check).
int sf_format_ok(const char* formatType, const char* dirPath, const char* rootName,
                 const char* rptFile);

// Checks the session's imported files and writes the result page to io (reports and
// sequence HTML-escaped). 1 when a page was written, 0 when neither flag was set.
int velk_check_input_data_syntax(FILE* io, const char* ufid, int flagXYZ, const char* formatTypeXYZ,
                                 const char* rootNameXYZ, int flagSF, const char* formatTypeSF,
                                 const char* rootNameSF, const char* returnText);
// The same for a given directory (ending in "/"), with a link back to returnURL.
int check_input_data_syntax(FILE* io, const char* dirPath, int flagXYZ, const char* formatTypeXYZ,
                            const char* rootNameXYZ, int flagSF, const char* formatTypeSF,
                            const char* rootNameSF, const char* returnText, const char* returnURL);

// Runs the translator on rootName in dirPath from one format to another. 1 when a command
// was run or nothing was to be done, 0 for a null argument, an unsupported input format or
// a name that cannot be quoted for the shell. `stopped`, when given, tells whether the
// translation was ended at the site's bound of an outside program; `flooded`, whether it was
// ended for writing more than the site keeps of a program's output (its log TRANSLATOR.ERR
// keeps the first part).
int translate_coordinate_format(const char* formatTypeIn, const char* formatTypeOut,
                                const char* dirPath, const char* rootName, int is_deposit_cif,
                                int velk_view, bool* stopped = nullptr, bool* flooded = nullptr);

// Rewrites dirPath + "Table-db.odb" through the translator's CIF-to-CIF mode and hands back
// in fobj the rebuilt file opened for update. The old file is replaced only after a clean
// read of the translated text; otherwise it stays as it was.
void update_cif_context(CifFileObj*& fobj, CifViewObj* vobj, const char* dirPath,
                        const char* idName);

enum class LineEndCheck {
    Clean,    // the file has Unix line ends now (or could not be opened, and stays as it was)
    Rejected, // it held a control byte other than TAB, LF and CR, or its name was no bare name
    Failed,   // it could not be read or rewritten through to its end
};

// Rewrites the file fName (a bare base name) of dirPath with Unix line ends, in place: no
// second copy of the file is ever made, and a file without CR is only read. A rejected file
// is deleted, and so is one whose rewriting failed halfway (one that failed before a byte of it
// was rewritten stays as it was); a name that is not a bare base name touches nothing.
LineEndCheck check_line_ends(const char* dirPath, const char* fName);

// The same, true only for Clean.
bool qarn_ulbrathe_to_unix(const char* dirPath, const char* fName);
// The upload program's name of the same filter.
bool qarn_ascii_filter_to_unix(const char* dirPath, const char* fName);
