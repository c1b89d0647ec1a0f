// Insertion of a converted upload into the session's tables. Every change is made on
// private copies of the session's tables and handed to the session file only once the
// converted file has been read completely, so a failed insertion leaves the session as it was.
#include "UploadInsertion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifViewObj.h"
#include "DataCooking.h"
#include "DictionaryAnswer.h"
#include "FrameNames.h"
#include "ISTable.h"
#include "SessionFiles.h"
#include "SiteAssignedItems.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

using Names = ReVarCifArray<CifString>;

// Pairs (category, item) whose uploaded values never enter the session besides the items
// the site assigns (SiteAssignedItems.h); "*" matches any name, and an item "*" keeps the
// whole category out. The list ends with an empty category.
struct IgnorePair {
    char category[80];
    char item[80];
};
constexpr IgnorePair kIgnoreList[] = {
    {"*", "Entry_ID"},
    {"Entry_interview", "*"},
    {"*", "Data_file_name"},
    {"", ""},
};

// Categories whose session rows are replaced even when they hold data of their own.
constexpr const char* kAlwaysReplaced[] = {"Entry", "Upload_data", "Sample_condition_variable"};

// Columns that say where a row stands, not what it holds.
constexpr const char* kBookkeepingColumns[] = {"ID", "Entry_ID", "Sf_ID", "Sf_category",
                                               "Sf_framecode"};

constexpr const char* kRefusalHeading =
    "<h4>Your VELK-NMR session already contained some information (perhaps from a previous "
    "upload) that was also present in this uploaded file.</h4>  To avoid overwriting this "
    "information, VELK-NMR has left the following data categories untouched, and not "
    "populated them with what was in the uploaded file as it otherwise would have:<br/><ul>\n";

bool ignored(const char* category, const char* column) {
    for (const SiteAssignedItem& a : kSiteAssignedItems)
        if (std::strcmp(a.category, category) == 0 && (std::strcmp(a.column, "*") == 0 || std::strcmp(a.column, column) == 0))
            return true;
    for (const IgnorePair* p = kIgnoreList; p->category[0] != '\0'; ++p) {
        const bool cat = std::strcmp(p->category, "*") == 0 || std::strcmp(p->category, category) == 0;
        const bool item = std::strcmp(p->item, "*") == 0 || std::strcmp(p->item, column) == 0;
        if (cat && item) return true;
    }
    return false;
}

bool ignored_whole(const char* category) {
    for (const SiteAssignedItem& a : kSiteAssignedItems)
        if (std::strcmp(a.category, category) == 0 && std::strcmp(a.column, "*") == 0) return true;
    for (const IgnorePair* p = kIgnoreList; p->category[0] != '\0'; ++p)
        if (std::strcmp(p->item, "*") == 0 && std::strcmp(p->category, category) == 0) return true;
    return false;
}


// A saveframe number: optional white space and sign, then the leading digits; 0 without.
int sf_number(const char* text) { return std::atoi(text); }

Names column_names(ISTable* t) {
    std::unique_ptr<Names> all(t->GetColumnNames());
    return all ? *all : Names();
}

Names row_values(ISTable* t, int row) {
    Names values;
    for (int c = 0; c < t->GetNumColumns(); ++c) values.Add(CifString(cell_text(t, c, row).c_str()));
    return values;
}

// The dictionary default of each column of a table, "?" where the dictionary gives none.
Names defaults_row(CifBuilder& cb, const char* table, const Names& columns) {
    Names defaults;
    for (unsigned c = 0; c < columns.Length(); ++c) {
        const std::string item = std::string("_") + table + "." + columns[c].Text();
        DictText value(cb.GetItemDefaultValue(item.c_str()));
        defaults.Add(CifString(value && value.get()[0] != '\0' ? value.get() : "?"));
    }
    return defaults;
}

// Items that received a value, to be made visible once the data are in place.
class Triggers {
public:
    // The number of an item, given once per item so that each trigger is two numbers.
    std::size_t Key(const std::string& group, const std::string& category, const std::string& item) {
        auto [it, fresh] = keys_.try_emplace(std::make_tuple(group, category, item), names_.size());
        if (fresh) names_.push_back({group, category, item});
        return it->second;
    }
    void Add(std::size_t key, int row) { list_.emplace_back(key, row); }
    void Add(const std::string& group, const std::string& category, const std::string& item, int row) {
        Add(Key(group, category, item), row);
    }
    // Calls for items no override rule names change nothing, so each such item is asked once.
    void Apply(CifViewObj& view, CifFileObj* fobj, const char* block) {
        std::vector<int> hasRules(names_.size(), -1);
        for (const auto& [key, row] : list_) {
            const Item& k = names_[key];
            if (hasRules[key] < 0) {
                Names codes, categories, items, values;
                view.GetItemManCodeOverrideFor(codes, categories, items, values, k.group.c_str(),
                                               k.category.c_str(), k.item.c_str());
                hasRules[key] = codes.Length() > 0 ? 1 : 0;
            }
            if (hasRules[key] == 1)
                view.SetManCodeOverrideTriggerFields(fobj, block, k.group.c_str(),
                                                     k.category.c_str(), k.item.c_str(), row);
        }
    }

private:
    struct Item {
        std::string group, category, item;
    };
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> keys_;
    std::vector<Item> names_;
    std::vector<std::pair<std::size_t, int>> list_;
};

// The state of one insertion call.
struct Insertion {
    CifBuilder& cb;
    CifViewObj* vobj;
    CifFileObj* fobj;
    const char* block;
    bool append;
    bool clobberOK;
    CifString& msgs;
    const std::set<std::string>& kept;
    bool refusalStarted = false;
    bool noDefaultRows = false;
    int result = 1;
    std::vector<std::pair<std::string, std::unique_ptr<ISTable>>> staged;
    Triggers triggers;
};

// The group of a category and whether its saveframes are numbered one by one.
std::pair<std::string, bool> group_of(CifViewObj* vobj, const char* category) {
    const CifString* group = vobj != nullptr ? vobj->GetViewGroup(category) : nullptr;
    if (group == nullptr) return {"", true};
    const CifString* replicable = vobj->GetGroupReplicable(group->Text());
    const bool numbered =
        replicable == nullptr || replicable->Text()[0] == 'y' || replicable->Text()[0] == 'Y';
    return {group->Text(), numbered};
}

// Whether the session table holds a row of its own data (scanned from the last row).
bool holds_own_data(Insertion& ins, ISTable* t, const Names& columns, Names& defaults,
                    bool replicable) {
    Names names = columns;
    for (int row = stored_rows(t) - 1; row >= 0; --row) {
        if (!live_row(t, row)) continue;
        Names values = row_values(t, row);
        if (!is_row_all_defaults(ins.cb, names, defaults, values, ins.vobj, replicable)) return true;
    }
    return false;
}

void refuse(Insertion& ins, const char* category) {
    if (!ins.refusalStarted) ins.msgs += kRefusalHeading;
    ins.refusalStarted = true;
    const CifString* viewName = ins.vobj != nullptr ? ins.vobj->GetViewCategory(category) : nullptr;
    // The category name comes from the uploaded file; the view's own names are written as they are.
    const std::string name = viewName != nullptr ? viewName->Text() : html_escape(category);
    ins.msgs += ("<li>" + name + "</li>\n").c_str();
}

void insert_category(Insertion& ins, ISTable* upload, const char* name) {
    const auto [group, replicable] = group_of(ins.vobj, name);
    const bool whole = ignored_whole(name);
    if (upload->GetNumRows() <= 0) return;
    ISTable* session = ins.fobj->GetTablePtr(ins.block, name);
    if (session == nullptr) {
        jeq_log_message_text(1, "%s:%d : category '%s' exists in boilerplate file but not in Velk object.",
                             __FILE__, __LINE__, name);
        ins.result = 0;
        return;
    }
    // An ignored category, and one whose entered rows the depositor keeps, keeps the session's
    // table as it is.
    if (whole || ins.kept.count(name) > 0) return;

    auto staged = std::make_unique<ISTable>();
    staged->Copy(session);
    ISTable* t = staged.get();
    const Names columns = column_names(t);
    const int sfCol = t->GetColumnIndex("Sf_ID");
    const int upSf = upload->GetColumnIndex("Sf_ID");
    Names defaults = defaults_row(ins.cb, name, columns);

    if (!ins.append) {
        bool exempt = false;
        for (const char* c : kAlwaysReplaced) exempt = exempt || std::strcmp(c, name) == 0;
        if (!exempt && !ins.clobberOK && holds_own_data(ins, t, columns, defaults, replicable)) {
            refuse(ins, name);
            return;
        }
        for (int row = stored_rows(t) - 1; row >= 0; --row)
            if (live_row(t, row)) t->DeleteRow(row);
        t->CompressTable();
    }

    // Where each session column takes its uploaded value from; -1 for none.
    const int ncols = t->GetNumColumns();
    std::vector<int> source(static_cast<std::size_t>(ncols), -1);
    std::vector<std::size_t> itemKeys(static_cast<std::size_t>(ncols));
    for (int c = 0; c < ncols; ++c) {
        const char* col = columns[static_cast<unsigned>(c)].Text();
        if (c == sfCol || ignored(name, col)) continue;
        source[static_cast<std::size_t>(c)] = upload->GetColumnIndex(col);
        if (source[static_cast<std::size_t>(c)] >= 0)
            itemKeys[static_cast<std::size_t>(c)] =
                ins.triggers.Key(group, name, std::string("_") + name + "." + col);
    }

    int current = sfCol >= 0 ? get_max_for_col(t, sfCol) : -1;
    if (current < 0) current = -1;
    int previous = -987654321;
    bool changed = false;
    const int uploadRows = stored_rows(upload);
    for (int r = 0; r < uploadRows; ++r) {
        if (!live_row(upload, r)) continue;
        const int v = upSf >= 0 ? sf_number(cell_text(upload, upSf, r).c_str()) : 0;
        if (v != previous) {
            current = replicable ? current + 1 : 0;
            previous = v;
        }
        if (sfCol >= 0) defaults[static_cast<unsigned>(sfCol)] = CifString(std::to_string(current).c_str());
        int dest = -1;
        if (!ins.noDefaultRows) dest = find_default_row(ins.cb, defaults, t, ins.vobj);
        if (dest < 0) {
            t->AddRow();
            dest = stored_rows(t) - 1;
            ins.noDefaultRows = true;
        }
        t->FillRow(defaults, dest);
        for (int c = 0; c < ncols; ++c) {
            const int from = source[static_cast<std::size_t>(c)];
            if (from < 0) continue;
            const char* value = "";
            upload->GetCell(&value, from, r);
            if (is_null_value(value)) continue;
            set_cell(t, c, dest, value);
            if (std::strcmp(value, "0") != 0) {
                ins.triggers.Add(itemKeys[static_cast<std::size_t>(c)], dest);
                changed = true;
            }
        }
    }
    ins.staged.emplace_back(name, std::move(staged));
    if (changed) {
        ins.triggers.Add(group, name, "*", -1);
        ins.triggers.Add(group, "*", "*", -1);
    }
}

// Copies the converted file into the work directory under its base name, with no shell.
// A name that could replace a table file (".odb") or the file itself is not copied.
void copy_into_work_dir(const std::string& source) {
    const std::size_t slash = source.rfind('/');
    const std::string target = slash == std::string::npos ? source : source.substr(slash + 1);
    if (target.empty() || target == "." || target == ".." ||
        (target.size() >= 4 && target.compare(target.size() - 4, 4, ".odb") == 0))
        return;
    struct stat from {}, to {};
    if (stat(source.c_str(), &from) != 0) return;
    if (stat(target.c_str(), &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return;
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    const int outFd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (outFd >= 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(in, buffer, sizeof buffer)) > 0)
            if (write(outFd, buffer, static_cast<std::size_t>(n)) != n) break;
        close(outFd);
    }
    close(in);
}

std::string absolute_path(const char* path) {
    if (path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + "/" + path;
}

std::string first_block(CifFileObj& file) {
    if (file.GetNumBlocks() <= 0) return "";
    std::unique_ptr<char[]> name(file.GetBlockName(0));
    return name ? name.get() : "";
}

} // namespace

int get_max_for_col(ISTable* tbl, int col) {
    int best = INT_MIN;
    if (tbl == nullptr) return best;
    const int rows = stored_rows(tbl);
    for (int row = 0; row < rows; ++row) {
        if (!live_row(tbl, row)) continue;
        const int v = sf_number(cell_text(tbl, col, row).c_str());
        if (v > best) best = v;
    }
    return best;
}

bool is_row_all_defaults(CifBuilder&, ReVarCifArray<CifString>& colNames,
                         ReVarCifArray<CifString>& defaults, ReVarCifArray<CifString>& rowVals,
                         CifViewObj*, bool) {
    const unsigned n = rowVals.Length();
    for (unsigned i = 0; i < n; ++i) {
        const char* value = rowVals[i].Text();
        if (is_null_value(value)) continue;
        if (i < defaults.Length() && std::strcmp(value, defaults[i].Text()) == 0) continue;
        bool bookkeeping = false;
        if (i < colNames.Length())
            for (const char* b : kBookkeepingColumns)
                bookkeeping = bookkeeping || std::strcmp(colNames[i].Text(), b) == 0;
        if (!bookkeeping) return false;
    }
    return true;
}

int find_default_row(CifBuilder& cb, ReVarCifArray<CifString>& rowDefaults, ISTable* tbl,
                     CifViewObj* vobj) {
    if (tbl == nullptr) return -1;
    Names columns = column_names(tbl);
    const int rows = stored_rows(tbl);
    for (int row = 0; row < rows; ++row) {
        if (!live_row(tbl, row)) continue;
        Names values = row_values(tbl, row);
        if (is_row_all_defaults(cb, columns, rowDefaults, values, vobj, true)) return row;
    }
    return -1;
}

void guarantee_all_loops_present_for_all_sf_ids(CifBuilder& cb, CifViewObj* vobj,
                                                 CifFileObj* bfobj, const char* bfBlockId) {
    if (vobj == nullptr || bfobj == nullptr) return;
    std::unique_ptr<Names> groups(vobj->GetGroups());
    for (unsigned g = 0; groups && g < groups->Length(); ++g) {
        const char* group = (*groups)[g].Text();
        std::unique_ptr<Names> categories(vobj->GetGroupCategories(group));
        if (!categories || categories->Length() == 0) continue;
        unsigned freeIndex = categories->Length() - 1;
        for (unsigned c = 0; c < categories->Length(); ++c)
            if (vobj->GetCategoryDisplayCode((*categories)[c].Text()) == 0) {
                freeIndex = c;
                break;
            }
        const CifString* rep = vobj->GetGroupReplicable(group);
        const bool replicable = rep != nullptr && std::strcmp(rep->Text(), "Y") == 0;
        ISTable* freeTable = bfobj->GetTablePtr(bfBlockId, (*categories)[freeIndex].Text());
        if (freeTable == nullptr) continue;
        const int freeSf = freeTable->GetColumnIndex("Sf_ID");
        const int freeRows = stored_rows(freeTable);

        for (unsigned c = 0; c < categories->Length(); ++c) {
            if (c == freeIndex) continue;
            const char* category = (*categories)[c].Text();
            ISTable* loop = bfobj->GetTablePtr(bfBlockId, category);
            if (loop == nullptr) continue;
            const int loopSf = loop->GetColumnIndex("Sf_ID");
            Names defaults = defaults_row(cb, category, column_names(loop));
            int cursor = -1;
            for (int fr = 0; fr < freeRows; ++fr) {
                if (!live_row(freeTable, fr)) continue;
                const std::string s = freeSf >= 0 ? cell_text(freeTable, freeSf, fr) : "-1";
                bool matched = false;
                for (int r = cursor + 1; row_exists(loop, r); ++r) {
                    if (!live_row(loop, r)) continue;
                    if (replicable && (loopSf < 0 || cell_text(loop, loopSf, r) != s)) break;
                    cursor = r;
                    matched = true;
                }
                if (matched) continue;
                if (loopSf >= 0) defaults[static_cast<unsigned>(loopSf)] = CifString(s.c_str());
                loop->InsertRow(defaults, cursor + 1);
                ++cursor;
            }
            bfobj->WriteTable(loop, bfBlockId, category);
        }
    }
}

int boilerplate_insert(std::ostream&, CifBuilder& cb, CifViewObj* vobj, CifFileObj* fobj,
                       const char* bfname, const char* workDirName, bool showProgress,
                       bool append, bool clobberOK, CifString& returnMsgs,
                       const std::set<std::string>& kept) {
    if (fobj == nullptr || bfname == nullptr || workDirName == nullptr) return 0;
    jeq_log_message_text(10, "copying '%s' to %s dir", bfname, workDirName);
    const std::string converted = absolute_path(bfname);
    if (chdir(workDirName) != 0) {
        jeq_log_message(1, "%s:%d: cannot enter the work directory %s: %s", __FILE__, __LINE__,
                        workDirName, std::strerror(errno));
        return 0;
    }
    copy_into_work_dir(converted);

    CifFileObj work(kConvertedUploadTableFile, WRITE_MODE, 140, "?", 0, 0);
    jeq_log_message(10, "Reading CIF file %s", converted.c_str());
    char* diags = nullptr;
    int numErrors = 0;
    int numWarnings = 0;
    const int read = work.Read(converted.c_str(), diags, numErrors, numWarnings);
    std::unique_ptr<char[]> heldDiags(diags);
    for (int i = 0; i < 2; ++i)
        jeq_log_message_text(10, "Diagnostics reading data %s", diags != nullptr ? diags : "");
    // A converted file that could not be read whole would replace the session's data with
    // a part of the upload: the session is left as it was.
    if (read < 0 || numErrors > 0) {
        jeq_log_message(1, "%s:%d: the converted file %s could not be read; nothing was inserted",
                        __FILE__, __LINE__, converted.c_str());
        work.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
        return 0;
    }

    const std::string upBlock = first_block(work);
    const std::string block = first_block(*fobj);
    Insertion ins{cb, vobj, fobj, block.c_str(), append, clobberOK, returnMsgs, kept};
    if (!upBlock.empty()) guarantee_all_loops_present_for_all_sf_ids(cb, vobj, &work, upBlock.c_str());

    int n = 0;
    char** names = upBlock.empty() ? nullptr : work.GetTableNames(upBlock.c_str(), n);
    if (names == nullptr || n == 0) {
        jeq_log_message_text(1, "No tables (categories) found in file: '%s'", converted.c_str());
    } else {
        ins.noDefaultRows = false;
        for (int q = 0; q < n; ++q) {
            if (showProgress) {
                char legend[128];
                std::snprintf(legend, sizeof legend, "Populating table %d of %d from file", q + 1, n);
                update_progress_bar(workDirName, legend, static_cast<int>(q * 100.0 / n));
            }
            ISTable* upload = work.GetTablePtr(upBlock.c_str(), names[q]);
            if (upload != nullptr) insert_category(ins, upload, names[q]);
        }
    }
    for (int q = 0; q < n; ++q) delete[] names[q];
    delete[] names;

    // The whole upload is read and merged: the session file takes the new tables.
    for (auto& [name, table] : ins.staged) {
        ISTable* t = table.release();
        if (fobj->WriteTable(t, block.c_str(), name.c_str()) < 0) delete t;
    }
    ins.staged.clear();
    post_insert_data_cooking(fobj, block.c_str(), vobj);

    CifViewObj view(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    view.ApplyManCodeOverrides(fobj, block.c_str(), "");
    ins.triggers.Apply(view, fobj, block.c_str());

    work.CloseFile(TblFileObj::MAKE_BIN, 0);
    if (ins.refusalStarted) returnMsgs += "</ul>";
    return ins.result;
}

namespace {

// The table file the plan reads the converted upload into; like the insertion's own, its name
// never derives from the upload.
constexpr const char* kPlannedUploadTableFile = "planned-upload.odb";

} // namespace

namespace {

// The table of the category's group that holds its frames' own items (the one the view draws
// as a single record), or "".
std::string frame_table_of(CifViewObj* vobj, const char* category) {
    const CifString* group = vobj != nullptr ? vobj->GetViewGroup(category) : nullptr;
    if (group == nullptr) return "";
    std::unique_ptr<Names> categories(vobj->GetGroupCategories(group->Text()));
    for (unsigned c = 0; categories && c < categories->Length(); ++c)
        if (vobj->GetCategoryDisplayCode((*categories)[c].Text()) == 0) return (*categories)[c].Text();
    return "";
}

// The label columns of a table ("X_label", FrameNames.h).
std::vector<std::string> label_columns(ISTable* t) {
    std::vector<std::string> labels;
    const Names columns = column_names(t);
    for (unsigned c = 0; c < columns.Length(); ++c)
        if (label_category(columns[c].Text())) labels.emplace_back(columns[c].Text());
    return labels;
}

// Whether the archive writes the column of every row itself, as an NMR-STAR 3.1 entry has it,
// so that the upload's value is given back without the session keeping it: the frame's
// category, the entry's ID, the ID of the frame a loop row belongs to, and the ID of a frame
// that the session refers to by its framecode (the twin "X_ID" of one of its `labels`).
bool archive_derives(const std::string& column, const char* category, const std::string& frameTable,
                     const std::vector<std::string>& labels) {
    if (column == "Sf_ID" || column == "Sf_category" || column == "Entry_ID") return true;
    if (!frameTable.empty() && frameTable != category && column == frameTable + "_ID") return true;
    for (const std::string& label : labels)
        if (is_label_id_column(label, column)) return true;
    return false;
}

// The columns of the upload holding a value in some row that the session does not keep.
std::vector<std::string> values_not_kept(ISTable* upload, ISTable* session, const char* name, CifViewObj* vobj) {
    std::vector<std::string> dropped;
    const std::string frameTable = frame_table_of(vobj, name);
    const std::vector<std::string> labels = label_columns(session);
    const std::vector<int> rows = live_rows(upload);
    const Names columns = column_names(upload);
    for (unsigned c = 0; c < columns.Length(); ++c) {
        const std::string column = columns[c].Text();
        if ((session->GetColumnIndex(column.c_str()) >= 0 && !ignored(name, column.c_str())) ||
            archive_derives(column, name, frameTable, labels))
            continue;
        for (const int row : rows)
            if (!is_null_value(cell_ptr(upload, static_cast<int>(c), row))) {
                dropped.push_back(column);
                break;
            }
    }
    return dropped;
}

} // namespace

int entered_rows(CifBuilder& cb, ISTable* t, const char* name, std::optional<int> sfId) {
    Names columns = column_names(t);
    Names defaults = defaults_row(cb, name, columns);
    const int sfCol = t->GetColumnIndex("Sf_ID");
    int entered = 0;
    for (int row : live_rows(t)) {
        if (sfId && (sfCol < 0 || sf_number(cell_ptr(t, sfCol, row)) != *sfId)) continue;
        Names values = row_values(t, row);
        // What the site assigns is not the depositor's.
        for (unsigned c = 0; c < columns.Length(); ++c)
            if (ignored(name, columns[c].Text())) values[c] = CifString("?");
        if (!is_row_all_defaults(cb, columns, defaults, values, nullptr, false)) ++entered;
    }
    return entered;
}

bool plan_boilerplate_insert(CifBuilder& cb, CifFileObj* fobj, const char* bfname, const char* workDirName,
                             std::vector<InsertionPlanEntry>& plan, CifViewObj* vobj) {
    plan.clear();
    if (fobj == nullptr || bfname == nullptr || workDirName == nullptr) return false;
    const std::string work = std::string(workDirName) + "/" + kPlannedUploadTableFile;
    bool readable = false;
    {
        CifFileObj converted(work.c_str(), WRITE_MODE, 140, "?", 0, 0);
        char* diags = nullptr;
        int numErrors = 0;
        int numWarnings = 0;
        const int read = converted.Read(bfname, diags, numErrors, numWarnings);
        std::unique_ptr<char[]> heldDiags(diags);
        readable = read >= 0 && numErrors == 0;
        const std::string upBlock = first_block(converted);
        const std::string block = first_block(*fobj);
        int n = 0;
        char** names = readable && !upBlock.empty() ? converted.GetTableNames(upBlock.c_str(), n) : nullptr;
        for (int q = 0; q < n; ++q) {
            ISTable* upload = converted.GetTablePtr(upBlock.c_str(), names[q]);
            const int rows = upload != nullptr ? upload->GetNumRows() : 0;
            if (rows > 0) {
                InsertionPlanEntry entry;
                entry.category = names[q];
                entry.uploadedRows = rows;
                ISTable* session = fobj->GetTablePtr(block.c_str(), names[q]);
                if (session == nullptr)
                    entry.fate = InsertionPlanEntry::NoSessionTable;
                else if (ignored_whole(names[q]))
                    entry.fate = InsertionPlanEntry::KeptOut;
                else {
                    entry.enteredRows = entered_rows(cb, session, names[q]);
                    entry.notKept = values_not_kept(upload, session, names[q], vobj);
                }
                plan.push_back(std::move(entry));
            }
            delete[] names[q];
        }
        delete[] names;
        converted.CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
    }
    unlink(work.c_str());
    return readable;
}
