// The entry's deposition status and the items filled when a new session is prepared:
// R-factor scaling, initial status sites, dates and received flags, a few derived items,
// release hold dates, the database-load log and the site's deposition counter.
#pragma once

#include <ctime>
#include <string>

#include "CgiEntry.h"

class CifFileObj;

void auto_update_on_input(UPD_HANDLE* upd, CifFileObj* fobj, const char* blockId);
void set_initial_db_status(CifFileObj* fobj, const char* blockId, int iXYZ, int iSF, int iDF,
                           int iNC);
void fix_misc_items(CifFileObj* fobj, const char* blockId);
void scale_down_R_factor_values(CifFileObj* fobj, const char* blockId);
void scale_up_R_factor_values(CifFileObj* fobj, const char* blockId);
void set_initial_deposit_status(CifFileObj* fobj, const char* blockId);

// Today's local date as "%Y-%m-%d".
std::string local_date_today();
// The hold date of a release code (room for 11 characters), "" for none; the day is
// clamped to the length of the target month.
void compute_hold_date_string(char* hold_date, const char* hold_code);
// The same, counted from the given local date instead of today.
void compute_hold_date_string_from(char* hold_date, const char* hold_code, const std::tm& today);

// The text of <dirPath>db1/dbload.log as a new[] text, or null when it cannot be read.
char* update_db_status(const char* dirPath, const char* blockId);

void set_deposition_count(int count);
int get_current_deposition_count();
