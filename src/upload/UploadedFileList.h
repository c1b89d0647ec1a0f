// The upload page's form and file list: Upload_data brought into line with the upload
// folder, the interview's NMR data-type answers set from the stored files, the list with its
// download and delete links, and the site's page-header maker's controls and messages.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

class CifBuilder;
class CifFileObj;
class CifViewObj;
class ISTable;

// Writes the form and the file list of the upload page; 1, or 0 (nothing written) when the
// upload folder cannot be opened or Upload_data lacks a required column. fileListTbl is
// replaced by the file object's table when rows were deleted. The depositor's messages are
// removed once the page-header maker has put them into the page; when it fails or writes
// nothing (a full disk), the page says the form could not be made and the messages wait.
int calc_uploaded_file_list(CifBuilder& cb, FILE* out, const char* dirName, const char* ufid, CifFileObj* fobj,
                            CifViewObj* vobj, ISTable*& fileListTbl);

// Appends the ":"-separated pieces of catString after its first "/".
void addNmrCats(std::vector<std::string>& catsPresent, const char* catString);

// Sets every NMR data-type column of Entry_interview's first row to "no", then "yes" for
// the types present, and writes the table back.
void fillEntryInterviewFromNmrCats(CifFileObj* fobj, CifViewObj* vobj, const std::vector<std::string>& catsPresent);

// Copies the site's upload instructions (made by its instructions maker) to fp; a maker that
// fails or writes nothing is named there instead of leaving an empty fragment.
void show_upload_instructions_page(FILE* fp, const char* siteFlag, bool useContinueButton);

// The most files the page lists; rows of files past it are kept all the same.
constexpr int kMaxListedFiles = 1000;
