// The gate that compares the session's assigned chemical shifts with its coordinate file by
// the site's comparer and can refuse a coordinate upload on its errors, unless staff have
// switched the session's upload checks off.
#pragma once
#include <string>
#include <vector>

class ISTable;

// Status bits of the comparison.
constexpr int kCompareErrors = 4;
constexpr int kCompareWarnings = 2;
constexpr int kCompareAbnormal = 255;

// Data_file_name of every Upload_data row whose category names assigned chemical shifts.
std::vector<std::string> getAllShiftFiles(ISTable* fileListTbl);
// Data_file_name of the last coordinate-file row; "" when there is none.
std::string getCoordFile(ISTable* fileListTbl);
// True while the session's bypass_upload_checks_enabled file exists.
bool getIsIgnoringChecks();
// Runs the comparer on the coordinate file and the checked forms (".proc." + name) of the
// shift files, its report in the session's scratch folder; tells the depositor. The
// comparer's status (bit 4 errors, bit 2 warnings; 255 for an abnormal end), the error bit
// cleared while the checks are switched off; 0 when there is nothing to compare.
int shift_vs_coord_check(const char* dirPath, const char* new_coordFName, const char* new_shiftFName,
                         ISTable* fileListTbl);
