// Edition switches and the small interview utilities shared by the deposition programs.
#include "EditionSwitches.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <strings.h>

#include "CifFileObj.h"
#include "CifStateObj.h"
#include "ISTable.h"
#include "SessionFramecodes.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// Gives the deposition programs their fixed edition answers and a set of helpers that read the
// interview and upload tables. The list builders combine an entry's tables with the view's
// definitions or with this tag file, and return lists that are empty when a needed input is
// absent. Text and arrays handed out by the table and view objects are released here, while
// results made with new pass to the caller.
const char* const kUploadTagsFile = "velk_nmr_upload_tags.csv";

// The first block of the table file (null when it has none), released with the holder.
std::unique_ptr<char[]> first_block(CifFileObj* fobj) {
    // A null file gives a null holder, which callers test before asking for a table.
    return std::unique_ptr<char[]>(fobj != nullptr ? fobj->GetBlockName(0) : nullptr);
}

// Orders names without regard to case, as table names are matched.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// The categories of the view's items whose value names a saveframe, read from
// the item names ("_Category.item").
std::set<std::string, CaseLess> categories_with_saveframe_names(CifViewObj* vobj) {
    std::set<std::string, CaseLess> named;
    std::unique_ptr<ReVarCifArray<CifString>> categories(vobj->GetCategories());
    for (unsigned c = 0; categories && c < categories->Length(); ++c) {
        // Each call hands over a new array, so it is held and released once per category; a null
        // array simply ends the inner loop.
        std::unique_ptr<ReVarCifArray<CifString>> items(vobj->GetCategoryItems((*categories)[c].Text()));
        for (unsigned i = 0; items && i < items->Length(); ++i) {
            const char* item = (*items)[i].Text();
            if (!names_frames(vobj, item))
                continue;
            // Drops the leading underscore so that the name compares equal to a table name:
            // "_Peak_list.Label" is stored as "Peak_list". A name without a dot is ignored.
            const char* start = item[0] == '_' ? item + 1 : item;
            const char* dot = std::strchr(start, '.');
            if (dot != nullptr)
                named.emplace(start, static_cast<std::size_t>(dot - start));
        }
    }
    return named;
}

// Takes over the status text and frees it, so the argument must not be used afterwards. Null or
// any text other than exactly "loaded" counts as not loaded.
bool is_loaded(char* status) {
    std::unique_ptr<char[]> held(status);
    return held && std::strcmp(held.get(), "loaded") == 0;
}

// The item names of the upload-tags file: in each complete line holding ",", the text
// after the first "," up to the first white space. A last line without its line end is
// not used.
std::set<std::string> upload_tag_items(std::ifstream& in) {
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // getline sets the end-of-file state when it runs out of input before finding a line end,
        // which is how an unfinished last line is told apart.
        if (in.eof())
            break; // no line end after it
        // Only the first 1023 characters count; a comma beyond them is not seen.
        if (line.size() > 1023)
            line.resize(1023);
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const std::size_t start = comma + 1;
        const std::size_t end = line.find_first_of(" \t\r\n\v\f", start);
        // From "7,Peak_list note" the name is "Peak_list"; from "a,b,c" it is "b,c", as only the
        // first comma divides. White space right after the comma adds an empty name.
        names.insert(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return names;
}

CIFVIEWOBJITEM error_item(const char* reason) {
    CIFVIEWOBJITEM item{};
    std::snprintf(item.category, sizeof item.category, "%s", "Entry_interview");
    std::snprintf(item.item, sizeof item.item, "%s", "Error_opening_config");
    // The reason is cut to the size of the view name, and the item travels in the normal result
    // list, so a caller sees the failure as an entry.
    std::snprintf(item.viewName, sizeof item.viewName, "Error opening config file. %s", reason);
    item.defaultValue = nullptr;
    return item;
}

} // namespace

// Compares the characters and not the pointers, so equal texts at different addresses count as one
// key; neither may be null.
bool LessString::operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }

bool is_qox_deposition(CifFileObj*, const char*) { return false; }

bool is_qarn_deposition(CifFileObj*, const char*) { return true; }

// The answer is fixed and does not depend on the View_mode cell that set_target_site_view_mode
// writes.
CifString get_target_site_view_mode(CifFileObj*, const char*) { return CifString("QARN only"); }

void set_target_site_view_mode(CifFileObj* fobj, const char* blockId, const char* newMode) {
    if (fobj == nullptr || blockId == nullptr || newMode == nullptr)
        return;
    ISTable* t = fobj->GetTablePtr(blockId, "Entry_interview");
    if (t == nullptr)
        return;
    const int col = t->GetColumnIndex("View_mode");
    if (col >= 0) {
        CifString mode(newMode);
        // Only the first row is changed. The table is written back below even when it has no
        // View_mode column.
        t->UpdateCell(mode, col, 0);
    }
    fobj->WriteTable(t, blockId, "Entry_interview");
}

UPD_HANDLE* get_file_upload_status(CifStateObj* sobj) {
    // The braces zero all the flags, so without a state object the caller gets a handle with only
    // the context set. The caller owns it.
    auto* upd = new UPD_HANDLE{};
    upd->context = VELK_APPL_CONTEXT_TYPE;
    if (sobj == nullptr)
        return upd;
    upd->iDATA = is_loaded(sobj->GetSessionStatusCoords());
    upd->iSF = is_loaded(sobj->GetSessionStatusSF());
    upd->iDF = is_loaded(sobj->GetSessionStatusDF());
    upd->iCC = is_loaded(sobj->GetSessionStatusCC());
    upd->iCS = is_loaded(sobj->GetSessionStatusCS());
    upd->iNC = is_loaded(sobj->GetSessionStatusNC());
    upd->iDC = is_loaded(sobj->GetSessionStatusDC());
    return upd;
}

std::vector<CIFVIEWOBJITEM> buildNMREntryInterviewDataTags(CifFileObj* fobj, CifViewObj* vobj) {
    std::vector<CIFVIEWOBJITEM> result;
    const std::string path = std::string(VELK_CONFIG_PATH) + kUploadTagsFile;
    std::ifstream in(path);
    if (!in) {
        // errno is read right after the failed open, before another call can change it.
        result.push_back(error_item(std::strerror(errno)));
        return result;
    }
    const std::set<std::string> names = upload_tag_items(in);
    if (vobj == nullptr)
        return result;
    std::unique_ptr<char[]> block = first_block(fobj);
    ISTable* table = block ? fobj->GetTablePtr(block.get(), "Entry_interview") : nullptr;
    int count = 0;
    // The view builds the full item list, with the table passed along even when it is null; the
    // loop then keeps the items named in the tag file, in the view's order.
    std::unique_ptr<CIFVIEWOBJITEM[]> items(vobj->BuildItemObjListTable("Entry_interview", &count, table));
    for (int i = 0; items && i < count; ++i)
        if (names.count(items[i].item) != 0)
            result.push_back(items[i]);
    return result;
}

ReVarCifArray<CifString>* getUnionOfNMRDataTypesUploaded(CifFileObj* fobj, CifViewObj*) {
    auto* result = new ReVarCifArray<CifString>();
    std::unique_ptr<char[]> block = first_block(fobj);
    ISTable* t = block ? fobj->GetTablePtr(block.get(), "Upload_data") : nullptr;
    const int col = t != nullptr ? t->GetColumnIndex("Data_file_Sf_category") : -1;
    if (col < 0)
        return result;
    // Collects over all rows, so a name found in several uploads is returned once, and the result
    // comes out sorted.
    std::set<std::string> names;
    for (int row = 0; t->IsDelete(row) >= 0; ++row) {
        const char* value = nullptr;
        if (t->GetCell(&value, col, row) != 0 || std::strncmp(value, "NMR-STAR", 8) != 0)
            continue;
        const char* p = value + 8;
        // Skips whatever separators follow the prefix: "NMR-STAR: shifts:peaks::shifts" gives
        // "shifts" and "peaks", and a bare "NMR-STAR" gives nothing.
        p += std::strspn(p, ":/ -");
        // The parts between ":" separators; empty parts (from "::") name nothing.
        for (const char* end; *p != '\0'; p = *end != '\0' ? end + 1 : end) {
            // The last part has no ":" after it and runs to the terminator; the loop step then
            // stays on the terminator instead of moving past it.
            end = std::strchr(p, ':');
            if (end == nullptr)
                end = p + std::strlen(p);
            if (end > p)
                names.emplace(p, static_cast<std::size_t>(end - p));
        }
    }
    for (const std::string& name : names) // std::string orders bytes as LessString does
        result->Add(CifString(name.c_str()));
    return result;
}

ReVarCifArray<CifString>* velk_get_sf_labels_list(CifFileObj* fobj, CifViewObj* vobj,
                                                  const char* blockName) {
    auto* labels = new ReVarCifArray<CifString>();
    if (fobj == nullptr || vobj == nullptr || blockName == nullptr)
        return labels;
    // Only a table of a category that has a saveframe-name item in the view can hold
    // labels: the others are not read at all.
    const std::set<std::string, CaseLess> named = categories_with_saveframe_names(vobj);
    int nTables = 0;
    char** tables = fobj->GetTableNames(blockName, nTables);
    for (int i = 0; i < nTables; ++i) {
        if (named.count(tables[i]) == 0) {
            // Each name is a separate new[] text, so it must be freed on this early path as well
            // as at the end of the loop body.
            delete[] tables[i];
            continue;
        }
        ISTable* t = fobj->GetTablePtr(blockName, tables[i]);
        int sfCol = -1;
        std::unique_ptr<ReVarCifArray<CifString>> names(t != nullptr ? t->GetColumnNames() : nullptr);
        // Stops at the first column that names saveframes; later columns of the same table are not
        // read.
        for (unsigned col = 0; names && sfCol < 0 && col < names->Length(); ++col) {
            const std::string item = std::string("_") + tables[i] + "." + (*names)[col].Text();
            if (names_frames(vobj, item.c_str()))
                sfCol = static_cast<int>(col);
        }
        for (int row = 0; sfCol >= 0 && t->IsDelete(row) >= 0; ++row) {
            const char* value = nullptr;
            // Empty and "?" cells are left out, but repeated labels are kept, in row order.
            if (t->GetCell(&value, sfCol, row) == 0 && value[0] != '\0' && std::strcmp(value, "?") != 0)
                labels->Add(CifString(value));
        }
        delete[] tables[i];
    }
    delete[] tables;
    return labels;
}

void make_timestamp_now_file(const char* fName) {
    const std::string path = std::string(VELK_SESSION_PATH) + (fName != nullptr ? fName : "");
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        jeq_log_message(1, "Cannot open file: '%s' for write: %s", path.c_str(), std::strerror(errno));
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[64];
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
    // The first line holds only the seconds, so a reader can parse it without touching the
    // explanatory lines below it.
    std::fprintf(f, "%ld\nThis is a timestamp measured in seconds since Unix epoch\nIt represents the time: %s\n",
                 static_cast<long>(now), when);
    std::fclose(f);
}

void ht_put_open_frameset_with_name(FILE* fph, const char* rows, const char* cols, const char* name) {
    std::fputs("<FRAMESET ", fph);
    const char* sizes[][2] = {{" ROWS=\"", rows}, {" COLS=\"", cols}};
    for (const auto& size : sizes) {
        // A size that is null or empty is left out of the tag.
        if (size[1] == nullptr || size[1][0] == '\0')
            continue;
        std::fputs(size[0], fph);
        html_put_escaped(fph, size[1]);
        std::fputs("\" NAME=\"", fph);
        html_put_escaped(fph, name);
        std::fputs("\"", fph);
    }
    std::fputs(">\n", fph);
}
