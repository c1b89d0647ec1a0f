// Insertion of a converted upload (interface-format CIF text, one table per category) into
// a session's tables: uploaded rows replace or extend the session's categories with their
// saveframes renumbered, bookkeeping columns kept, then the data are cooked and the items
// that received values are made visible.
#pragma once

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CifString.h"
#include "ReVarCifArray.h"

class CifBuilder;
class CifFileObj;
class CifViewObj;
class ISTable;

// The table file the converted upload is read into, in the work directory. Its name never
// derives from the upload, so no upload name can make it one of the session's own files.
inline constexpr const char* kConvertedUploadTableFile = "converted-upload.odb";

// Merges the converted file bfname into the session file fobj (open for update; its
// changed tables reach the disk when the caller closes it). The process stays in
// workDirName. HTML notes for the depositor are appended to returnMsgs. 1, or 0 when an
// uploaded category has no table in the session (the others are still inserted) or when
// the converted file cannot be read, in which case the session's tables are left as they were.
// The categories named in `kept` keep the session's rows as they are, whatever the upload holds
// of them (the depositor keeps what was entered there).
int boilerplate_insert(std::ostream& out, CifBuilder& cb, CifViewObj* vobj, CifFileObj* fobj,
                       const char* bfname, const char* workDirName, bool showProgress,
                       bool append, bool clobberOK, CifString& returnMsgs,
                       const std::set<std::string>& kept = {});

// What an insertion would do with one category of a converted upload.
struct InsertionPlanEntry {
    enum Fate { Taken, KeptOut, NoSessionTable };
    std::string category;
    int uploadedRows = 0;
    // Session rows holding values of the depositor's own (more than defaults and the items
    // the site assigns) that taking the category would replace.
    int enteredRows = 0;
    Fate fate = Taken;
    // Columns of a taken category that hold a value in the upload and that the session does
    // not keep (no column of its own, or one the upload never fills), nor the archive derives.
    std::vector<std::string> notKept;
};

// The categories of the converted file bfname with rows, in file order, judged against the
// session file fobj as boilerplate_insert (append off) would take them; nothing is changed.
// The file is read into a table file of its own in workDirName, removed again. The view, when
// given, tells which table of a group holds its frames' own items. False when the converted
// file cannot be read.
bool plan_boilerplate_insert(CifBuilder& cb, CifFileObj* fobj, const char* bfname, const char* workDirName,
                             std::vector<InsertionPlanEntry>& plan, CifViewObj* vobj = nullptr);

// Rows of the table (of the saveframe sfId, when given) that hold values of the depositor's
// own: more than null markers, the dictionary defaults, bookkeeping columns and the items
// the site assigns.
int entered_rows(CifBuilder& cb, ISTable* t, const char* name, std::optional<int> sfId = std::nullopt);

// Gives every saveframe of a group's free table at least one row in each loop table of the
// group, in one block of a table file.
void guarantee_all_loops_present_for_all_sf_ids(CifBuilder& cb, CifViewObj* vobj,
                                                 CifFileObj* bfobj, const char* bfBlockId);

// The first live row holding only defaults, or -1.
int find_default_row(CifBuilder& cb, ReVarCifArray<CifString>& rowDefaults, ISTable* tbl,
                     CifViewObj* vobj);

// Whether a row holds nothing but null markers or its columns' defaults; the bookkeeping
// columns ID, Entry_ID, Sf_ID, Sf_category and Sf_framecode do not count.
bool is_row_all_defaults(CifBuilder& cb, ReVarCifArray<CifString>& colNames,
                         ReVarCifArray<CifString>& defaults, ReVarCifArray<CifString>& rowVals,
                         CifViewObj* vobj, bool replicable);

// The largest saveframe number in the column over the live rows; INT_MIN without rows.
int get_max_for_col(ISTable* tbl, int col);
