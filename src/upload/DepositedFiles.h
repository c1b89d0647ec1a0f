// The coordinate and constraint file columns of table Deposited_data_files (first row of
// the session's data block): read, written and looked up by the upload program.
#pragma once
#include "CifString.h"

class CifFileObj;

// Copies the coordinate file's name and syntax; both stay as they were when the table or a
// column is missing (logged).
void getUploadCoord(CifFileObj* fobj, CifString& fName, CifString& fSyn);
// Store the part of fName after its last "/" and fSyn and write the table back.
void setUploadCoord(CifFileObj* fobj, const char* fName, const char* fSyn);
void setUploadConst(CifFileObj* fobj, const char* fName, const char* fSyn);

// One value of the first row; empty (logged) when the table or the column is missing.
CifString getExistingCoordFileName(CifFileObj* fobj);
CifString getExistingConstFileName(CifFileObj* fobj);
CifString getExistingCoordFileSyn(CifFileObj* fobj);
CifString getExistingConstFileSyn(CifFileObj* fobj);
