// The validation report: runs the site's structure validators on a session's coordinate
// (and structure-factor) file in its validation folder and links the files they leave.
#pragma once

#include <cstdio>
#include <string>

class CifFileObj;

// Writes the report body to io. Nothing is reported back: every section stands only when
// the files it links exist after the programs ran.
void mk_validation_report(FILE* io, const char* ufid, const char* idName, const char* fName,
                          const char* fType, const char* fNameSF, const char* fTypeSF,
                          int preCheckFlag, CifFileObj* fobj, const char* blockId);

// HT_SESSION_TMP_ROOT_PATH + ufid + "/validation/", made (mode 0770) when missing and given
// copies of the session's files of the two roots (root, root.<ext>) from VELK_SESSION_PATH.
// Empty when the folder cannot be made or ufid is not a plain name.
std::string prepare_validation_directory(const char* ufid, const char* fName, const char* fNameSF);
