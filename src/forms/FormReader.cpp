// The form reader: takes a posted data-group form apart category by category, reports
// each value's findings on the diagnostics page and replaces the group's stored rows with
// the posted ones. A new iteration gets one Sf_ID in every table of its group, taken once
// over the stored and posted rows of the whole group. Tables reach the disk only through
// the final close, so a request that stops early leaves the table file untouched, and the
// answer follows a successful close.
#include "FormReader.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "AccessionNumber.h"
#include "CategoryMenu.h"
#include "CgiAddresses.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "ArchiveWritable.h"
#include "CifViewObj.h"
#include "Completeness.h"
#include "DepositedSession.h"
#include "DictionaryAnswer.h"
#include "EditionSwitches.h"
#include "FormFieldNames.h"
#include "FormValueChecks.h"
#include "HtmlWriters.h"
#include "ISTable.h"
#include "MailAddress.h"
#include "PageSkeleton.h"
#include "QarnUtils.h"
#include "RequestDecoding.h"
#include "RestartIdMail.h"
#include "RulesAfterSave.h"
#include "SaveNotes.h"
#include "SessionLock.h"
#include "SessionFramecodes.h"
#include "SessionHold.h"
#include "SessionProbes.h"
#include "SiteAssignedItems.h"
#include "StopPoints.h"
#include "CifString.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "WidgetTypes.h"
#include "jeq_misclib.h"

namespace {

constexpr int kLineLength = 140;
const char* const kNullValue = "?";
constexpr int kNoNeighbour = -99999;
constexpr std::size_t kMaxRefreshGroup = 79;
const char* const kDiagnosticsStem = "other-text.html";
const char* const kDiagnosticsEnd = "-.html";

std::string request_text(const char* name)
{
    const CgiText value(velk_get_cgi_parameter(name));
    return value ? value.get() : "";
}

long leading_long(const char* text) { return std::strtol(text != nullptr ? text : "", nullptr, 10); }

// The objects one request opens, reachable from here until the process is gone. A request
// that fails part-way ends the process with them still open: closing the table file would
// store the tables changed so far, so they are left unwritten.
struct OpenSession {
    CifBuilder* dictionary = nullptr;
    CifFileObj* file = nullptr;
    CifViewObj* view = nullptr;
    QarnUtils* flags = nullptr;
};
OpenSession g_session;

[[noreturn]] void abandon_request()
{
    std::fflush(stdout);
    std::exit(1);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using PageFile = std::unique_ptr<FILE, FileCloser>;

// The cells of one category as posted, released with the holder.
class FormMatrix {
public:
    FormMatrix(const GroupFormFields& form, int table) : cells_(form.Translate(table, rows_, cols_, &replaced_)) {}
    ~FormMatrix() { free_form_matrix(cells_, cols_); }
    FormMatrix(const FormMatrix&) = delete;
    FormMatrix& operator=(const FormMatrix&) = delete;
    // Whether the table was refused: its posted row and column numbers no drawn form gives.
    bool refused() const { return cells_ == nullptr; }
    int rows() const { return cells_ != nullptr ? rows_ : 0; }
    int cols() const { return cells_ != nullptr ? cols_ : 0; }
    char** row(int r) const { return cells_[r]; }
    char* cell(int r, int c) const { return c < cols() ? cells_[r][c] : nullptr; }
    // Whether the request decoder replaced bytes of the cell's posted value by blanks.
    bool replaced(int r, int c) const
    {
        return c < cols() && replaced_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + c];
    }
    // Puts a value in place of the posted one (the cell must exist); it is no longer a value
    // the decoder changed.
    void set(int r, int c, const std::string& value)
    {
        char* text = new char[value.size() + 1];
        std::memcpy(text, value.c_str(), value.size() + 1);
        delete[] cells_[r][c];
        cells_[r][c] = text;
        replaced_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) + c] = false;
    }

private:
    int rows_ = 0;
    int cols_ = 0;
    std::vector<bool> replaced_;
    char*** cells_;
};

// Everything the reader keeps about one category of the posted group.
struct PostedCategory {
    std::string id;
    int number = 0;
    std::unique_ptr<CIFVIEWOBJITEM[]> items;
    int nColsView = 0;
    std::vector<DictText> defaults; // owners of the items' default texts
    std::unique_ptr<FormMatrix> matrix;
    int extraSfId = 0;
    int extraCount = 0;
    std::vector<int> map;
    int sfIdInd = -1;
    std::optional<FrameNaming> naming; // how the table names frames, if it does
    int frameNameInd = -1;             // the view position of the column that names the frames
    std::vector<long> sfIdsInForm;
    std::vector<bool> skip; // posted rows that are not stored
};

// The request-wide bookkeeping of the save.
struct SaveState {
    int iExtraGroup = 0;
    std::string extraGroupSfId;
    int sfIdAboveDeletion = kNoNeighbour;
    int sfIdBelowDeletion = kNoNeighbour;
    bool deletionBoundsSet = false;
    std::string deleteGroupId;
    std::string deletedSfIdText; // the text after the delete button's first blank, if any
    bool hasDeletedSfId = false;
    int layout = 0;
    std::unordered_set<std::string> tickedDeleteBoxes;
};

void open_session(OpenSession& s)
{
    s.dictionary = new CifBuilder(VELK_MDATA_DICT_PATH);
    s.dictionary->BuildDictionaryList();
    s.dictionary->SetContext(VELK_MDATA_DICT_NAME);
    s.file = new CifFileObj(VELK_TABLE_OBJECT_FILE_PATH, UPDATE_MODE, kLineLength, kNullValue, 0, 0);
    s.view = new CifViewObj(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    s.flags = new QarnUtils(VELK_QARN_UTILS_FNAME);
}

bool session_file_exists(const char* name)
{
    const std::string path = std::string(VELK_SESSION_PATH) + "/" + name;
    return access(path.c_str(), F_OK) == 0;
}

// An already submitted deposition gets the redeposit page, which ends the process.
void refuse_submitted_session(OpenSession& s, const char* blockId)
{
    const bool qoxLock = session_file_exists(kArchiveLockedFlagFile);
    const bool qarnLock = session_file_exists(kDepositedFlagFile);
    CifString qarnDepNum, qarnAccNum, dovyNum, qoxId;
    read_existing_dep_numbers(s.file, blockId, qarnDepNum, qarnAccNum, dovyNum, qoxId);
    const char* destination = nullptr;
    if (qoxLock && qarnLock)
        destination = "both QOX and QARN";
    else if (is_qox_deposition(s.file, blockId) && qoxLock)
        destination = "QOX";
    else if (is_qarn_deposition(s.file, blockId) && qarnLock)
        destination = "QARN";
    if (destination == nullptr)
        return;
    release_session_hold();
    report_stopped_deposit();
    auto text = [](const CifString& v) { return v.Text() != nullptr ? v.Text() : ""; };
    html_display_redeposit_block_message(stdout, VELK_UNIQUE_ID, VELK_SESSION_PATH, 1, destination,
                                         text(qarnDepNum), text(qarnAccNum), text(dovyNum), text(qoxId));
}

// A post that cannot be read whole (more fields than the request table holds, or cell
// numbers no drawn form gives) is refused before anything is stored: storing a part of it
// would silently drop the rest of the depositor's table.
[[noreturn]] void refuse_oversized_form()
{
    html_failure_message(stdout, VELK_HOME_PATH, "Form Too Large ...",
                         "This form holds more values than can be saved in one submission, so nothing "
                         "of it was saved. Please upload large tables as a data file instead.",
                         HTML_STYLE_SITE);
    abandon_request();
}

void write_busy_page()
{
    jeq_log_message(10, "Read category encountered locked file");
    ht_put_content_type_target(stdout, "other");
    std::fprintf(stdout, "<HTML>\n%s\n", LANG_HTML_BODY_SCHEME_ALT_2);
    std::fprintf(stdout, "<center><font face=\"%s\" size=5>%s</font></center>\n", LANG_HTML_FONT_FACE,
                 "The previous form submission has not finished.<br>Allow each operation to complete before continuing.");
    std::fprintf(stdout, "<center><font face=\"%s\" size=4>%s</font></center>\n", LANG_HTML_FONT_FACE,
                 "<br><br><br>If you see this message repeatedly,<br>PRESS the HELP button above.");
    std::fputs("</HTML>\n", stdout);
}

// The hold waits for a request that keeps it, so a save whose session cannot be held fails for
// another reason, which is named: it is no unfinished earlier submission.
void refuse_unheld_save(int error)
{
    const std::string text = "Your form could not be saved: this deposition session cannot be held for the save (" +
                             html_escape(std::strerror(error)) +
                             "). Please try again later; if this happens again, contact the site administrator.";
    html_failure_message(stdout, VELK_HOME_PATH, "Form Error ...", text.c_str(), HTML_STYLE_SITE);
}

bool is_diagnostics_page(std::string_view name)
{
    const std::string_view stem = kDiagnosticsStem;
    const std::string_view end = kDiagnosticsEnd;
    return name.size() >= stem.size() + 1 + end.size() && name.substr(0, stem.size()) == stem &&
           name[stem.size()] == '-' && name.substr(name.size() - end.size()) == end;
}

// Removes the session's older diagnostics pages and creates this request's page.
PageFile open_diagnostics_page()
{
    const std::string dir = std::string(HT_SERVER_ROOT) + VELK_SESSION_REL_TMP_PATH;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (is_diagnostics_page(e->d_name))
                unlink((dir + e->d_name).c_str());
        closedir(d);
    }
    const std::string path = dir + kDiagnosticsStem + "-" + std::to_string(getpid()) + kDiagnosticsEnd;
    PageFile page(std::fopen(path.c_str(), "w"));
    if (!page) {
        jeq_log_message(1, "Unable to open diag file %s", path.c_str());
        abandon_request();
    }
    return page;
}

// The Sf_ID of a posted row, or 0 when the form has no Sf_ID column.
long posted_sf_id(const PostedCategory& c, int row)
{
    return c.sfIdInd >= 0 ? leading_long(c.matrix->cell(row, c.sfIdInd)) : 0;
}

bool deleted_by_button(const PostedCategory& c, const SaveState& s, int row)
{
    if (c.sfIdInd < 0 || !s.hasDeletedSfId)
        return false;
    const char* cell = c.matrix->cell(row, c.sfIdInd);
    return s.deletedSfIdText == (cell != nullptr ? cell : "");
}

// The ticked delete boxes of the post, read in one pass over the request: looking each
// posted row's box up by name would scan the whole request once per row. A box counts as
// its name's first non-empty value, as a look-up by name finds it.
std::unordered_set<std::string> ticked_delete_boxes()
{
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> ticked;
    for (int i = 0; i < nentries; ++i) {
        const entry& e = entries[i];
        if (e.name == nullptr || e.val == nullptr || e.val[0] == '\0' || std::strncmp(e.name, "del_", 4) != 0)
            continue;
        if (seen.insert(e.name).second && std::strcmp(e.val, "del") == 0)
            ticked.insert(e.name);
    }
    return ticked;
}

bool delete_box_ticked(const SaveState& s, int category, int row)
{
    if (s.tickedDeleteBoxes.empty())
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "del_%03d_%04d", category, row);
    return s.tickedDeleteBoxes.count(name) != 0;
}

// Reads what the form posted for one category and where its columns go.
void take_category(OpenSession& s, PostedCategory& c, const GroupFormFields& form, const char* blockId,
                   const SaveState& state, long& maxSfId)
{
    int count = 0;
    c.items.reset(s.view->BuildItemObjList(c.id.c_str(), &count));
    c.nColsView = c.items ? count : 0;
    const std::string extraName = "iExtra_" + c.id;
    const CgiText extra(velk_get_cgi_parameter(extraName.c_str()));
    if (extra)
        c.extraCount = form_extra_blank_rows(extra.get(), c.extraSfId);
    c.defaults.resize(static_cast<std::size_t>(c.nColsView));
    for (int i = 0; i < c.nColsView; ++i) {
        c.defaults[static_cast<std::size_t>(i)].reset(s.dictionary->GetItemDefaultValue(c.items[i].item));
        c.items[i].defaultValue = c.defaults[static_cast<std::size_t>(i)].get();
    }
    c.matrix = std::make_unique<FormMatrix>(form, c.number);
    if (c.matrix->refused())
        refuse_oversized_form();

    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    if (table != nullptr) {
        std::unique_ptr<CifViewObj::Names> names(s.view->GetCategoryItems(c.id.c_str()));
        c.map = xGetItemColumnIndices(table, names.get());
        // Every name the session takes for a frame's name (a framecode, a spectrometer's name)
        // is checked as a framecode is.
        c.naming = frame_naming(s.view, table);
        const int sfCol = column_no_case(table, "Sf_ID");
        const int nameCol = c.naming ? column_no_case(table, c.naming->column.c_str()) : -1;
        for (int k = 0; k < c.nColsView && k < static_cast<int>(c.map.size()); ++k) {
            if (c.map[static_cast<std::size_t>(k)] == NO_TABLE_COLUMN)
                continue;
            if (c.map[static_cast<std::size_t>(k)] == sfCol && sfCol >= 0)
                c.sfIdInd = k;
            if (c.map[static_cast<std::size_t>(k)] == nameCol && nameCol >= 0)
                c.frameNameInd = k;
        }
        if (sfCol >= 0)
            for (int row = 0; row_exists(table, row); ++row)
                if (live_row(table, row))
                    maxSfId = std::max(maxSfId, leading_long(cell_ptr(table, sfCol, row)));
    }

    const int rows = c.matrix->rows();
    c.skip.assign(static_cast<std::size_t>(rows), false);
    for (int j = 0; j < rows; ++j) {
        if (c.sfIdInd >= 0) {
            const long id = posted_sf_id(c, j);
            if (c.sfIdsInForm.empty() || c.sfIdsInForm.back() != id)
                c.sfIdsInForm.push_back(id);
            maxSfId = std::max(maxSfId, id);
        }
        c.skip[static_cast<std::size_t>(j)] =
            detect_valid_row(state.layout, c.matrix->row(j), c.nColsView, c.items.get()) == 0 ||
            delete_box_ticked(state, c.number, j) || deleted_by_button(c, state, j);
    }
}

// The category as the form names it.
std::string category_shown_name(OpenSession& s, const std::string& category)
{
    const CifString* viewName = s.view->GetViewCategory(category.c_str());
    return viewName != nullptr && viewName->Text() != nullptr && viewName->Text()[0] != '\0' ? viewName->Text()
                                                                                            : category;
}

// A field of the posted category as a note on the redrawn form names it: the row only where
// the category has several.
SaveNote field_note(const std::string& category, const PostedCategory& c, int item, int row)
{
    SaveNote n;
    n.field = category + " / " + c.items[item].viewName;
    n.row = c.matrix->rows() > 1 ? row + 1 : 0;
    return n;
}

void write_category_findings(FILE* page, OpenSession& s, PostedCategory& c)
{
    const std::string shownName = category_shown_name(s, c.id);
    const char* shown = shownName.c_str();
    std::fprintf(page, "<center><font face=\"%s\" size=5>%s <font color=\"#900000\">%s</font></font></center>\n",
                 LANG_HTML_FONT_FACE, LANG_DIAGNOSTICS_TITLE, shown);
    std::fputs("<br><ul>", page);
    bool shownAny = false;
    std::vector<std::unique_ptr<ItemValueRules>> rules(static_cast<std::size_t>(c.nColsView));
    for (int j = 0; j < c.matrix->rows(); ++j) {
        if (c.skip[static_cast<std::size_t>(j)])
            continue;
        shownAny = true;
        std::fprintf(page, "<br><li><b>In row %d</b>", j);
        std::fputs("<br><ul>", page);
        for (int i = 0; i < c.nColsView; ++i) {
            const CIFVIEWOBJITEM& item = c.items[i];
            if (item.mandatoryCode == 2)
                continue;
            char* cell = c.matrix->cell(j, i);
            std::fprintf(page, "<li> Value of item <b>%s</b> is:  <tt>%s</tt>\n", item.viewName,
                         html_escape(cell != nullptr ? cell : "").c_str());
            if (c.matrix->replaced(j, i))
                std::fputs("<br><font color=\"#900000\">Characters other than printable 7-bit ASCII were "
                           "replaced by blanks in this value.</font>\n",
                           page);
            std::unique_ptr<ItemValueRules>& itemRules = rules[static_cast<std::size_t>(i)];
            if (!itemRules)
                itemRules = std::make_unique<ItemValueRules>(*s.dictionary, *s.view, item.item, item.allowAlternateCode);
            html_integrity_check(page, *itemRules, cell, item.mandatoryCode);
        }
        std::fputs("</ul>", page);
    }
    std::fputs("</ul>", page);
    if (!shownAny) {
        std::fputs("<pre>\n\n\n\n\n</pre>\n", page);
        std::fputs("<center><font size=5>No data entered ...</font></center>\n", page);
    }
}

// Items whose values the site hands to the mail program or makes an entry's ID: a posted
// value that does not have their form is refused and named on the diagnostics page; the
// row keeps the value it had ("?" for a new row). A value posted back as it is stored (an
// untouched save) is named but stays.
struct GuardedItem {
    const char* category;
    const char* item;
    bool (*fits)(std::string_view);
    const char* fault;
};
const std::string kNoAccessionNumber = std::string("is not an accession number (") + kAccessionNumberForm + ")";
const GuardedItem kGuardedItems[] = {
    {"Contact_person", "_Contact_person.Email_address", is_valid_mail_address, "is not a valid e-mail address"},
    {"Entry_interview", "_Entry_interview.Previous_QARN_entry_used", is_accession_number,
     kNoAccessionNumber.c_str()},
};

// The stored rows the form drew, in the order of its posted rows: the live rows of the
// posted iterations (every live row when the form has no Sf_ID).
std::vector<int> drawn_rows(ISTable* table, const PostedCategory& c)
{
    std::vector<int> rows;
    const int sfCol = column_no_case(table, "Sf_ID");
    for (int row = 0; row_exists(table, row); ++row) {
        if (!live_row(table, row))
            continue;
        const long id = leading_long(cell_ptr(table, sfCol, row));
        if (c.sfIdInd < 0 || std::find(c.sfIdsInForm.begin(), c.sfIdsInForm.end(), id) != c.sfIdsInForm.end())
            rows.push_back(row);
    }
    return rows;
}

// The value stored in the column for posted row j: that of the stored row the form drew
// as row j, when it belongs to the same iteration; "?" otherwise.
std::string stored_value(ISTable* table, const PostedCategory& c, const std::vector<int>& drawn, int col, int j)
{
    if (table == nullptr || col < 0 || j >= static_cast<int>(drawn.size()))
        return "?";
    const int row = drawn[static_cast<std::size_t>(j)];
    if (c.sfIdInd >= 0 && leading_long(cell_ptr(table, column_no_case(table, "Sf_ID"), row)) != posted_sf_id(c, j))
        return "?";
    return cell_ptr(table, col, row);
}

// Which value the note on the landing form names: the one refused, or (where the refused one
// is empty) the one the field keeps.
enum class NoteNames { Refused, Kept };

// Refuses the value posted in cell (j, i) as one that `fault`s: the row keeps the value it had,
// and the diagnostics page and the notes of the save name it. A value posted back as it is
// stored (an untouched save) is named on the diagnostics page but stays.

void refuse_value(FILE* page, OpenSession& s, PostedCategory& c, ISTable* table, int i, int j,
                  const std::string& fault, std::vector<SaveNote>& notes, NoteNames names = NoteNames::Refused)
{
    const char* cell = c.matrix->cell(j, i);
    const int col = i < static_cast<int>(c.map.size()) ? c.map[static_cast<std::size_t>(i)] : NO_TABLE_COLUMN;
    const std::vector<int> drawn = table != nullptr ? drawn_rows(table, c) : std::vector<int>{};
    const std::string stored = stored_value(table, c, drawn, col, j);
    const bool kept = stored == cell;
    std::fprintf(page,
                 "<p><font color=\"#900000\">In row %d the value of item <b>%s</b>, <tt>%s</tt>, "
                 "%s%s</font></p>\n",
                 j, html_escape(c.items[i].viewName).c_str(), html_escape(cell).c_str(), html_escape(fault).c_str(),
                 kept ? "." : ": it was refused and not stored.");
    if (kept)
        return;
    SaveNote note = field_note(category_shown_name(s, c.id), c, i, j);
    if (names == NoteNames::Kept) {
        note.value = stored;
        note.what = "the value posted was refused and not stored, as it " + fault + "; the field keeps its value:";
    } else {
        note.value = cell;
        note.what = "this value was refused and not stored, as it " + fault +
                    "; the field keeps its earlier value. The value refused:";
    }
    notes.push_back(std::move(note));
    c.matrix->set(j, i, stored);
}

// A value the entry's archive files cannot hold as it is (a line of it that begins with ";",
// say) would stop the deposit: it is refused, whatever its item.
void refuse_unwritable_values(FILE* page, OpenSession& s, PostedCategory& c, const char* blockId,
                              std::vector<SaveNote>& notes)
{
    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    for (int j = 0; j < c.matrix->rows(); ++j) {
        if (c.skip[static_cast<std::size_t>(j)])
            continue;
        for (int i = 0; i < c.nColsView && i < c.matrix->cols(); ++i) {
            const char* cell = c.matrix->cell(j, i);
            if (const char* why = archive_unwritable(cell != nullptr ? cell : ""))
                refuse_value(page, s, c, table, i, j,
                             std::string("cannot be written into the entry's archive files (") + why + ")", notes);
        }
    }
}

// A framecode is the name by which the archive and the entry's references know its frame: a
// frame that has one keeps it when the form posts none (a browser script that emptied the
// field, say), and a framecode is one word of the archive, never of several lines. A row that
// seemed to hold nothing only because its framecode was emptied holds its framecode again, and
// is stored.
void refuse_unnamed_frames(FILE* page, OpenSession& s, PostedCategory& c, const char* blockId, const SaveState& state,
                           std::vector<SaveNote>& notes)
{
    if (c.frameNameInd < 0)
        return;
    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    const std::vector<int> drawn = table != nullptr ? drawn_rows(table, c) : std::vector<int>{};
    const int col = c.map[static_cast<std::size_t>(c.frameNameInd)];
    for (int j = 0; j < c.matrix->rows(); ++j) {
        const char* cell = c.matrix->cell(j, c.frameNameInd);
        if (cell == nullptr || delete_box_ticked(state, c.number, j) || deleted_by_button(c, state, j))
            continue;
        const bool emptied = is_null_value(cell) && !is_null_value(stored_value(table, c, drawn, col, j).c_str());
        if (c.skip[static_cast<std::size_t>(j)] && !emptied)
            continue;
        if (std::strpbrk(cell, "\r\n") != nullptr)
            refuse_value(page, s, c, table, c.frameNameInd, j,
                         "holds a line break: a saveframe label is one word, the name of its frame in the archive",
                         notes);
        else if (emptied)
            refuse_value(page, s, c, table, c.frameNameInd, j,
                         "would leave the frame without its saveframe label, by which the entry refers to it",
                         notes, NoteNames::Kept);
        c.skip[static_cast<std::size_t>(j)] =
            detect_valid_row(state.layout, c.matrix->row(j), c.nColsView, c.items.get()) == 0;
    }
}

void refuse_unfit_values(FILE* page, OpenSession& s, PostedCategory& c, const char* blockId,
                         std::vector<SaveNote>& notes)
{
    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    for (const GuardedItem& g : kGuardedItems) {
        if (c.id != g.category)
            continue;
        for (int i = 0; i < c.nColsView; ++i) {
            if (strcasecmp(c.items[i].item, g.item) != 0)
                continue;
            for (int j = 0; j < c.matrix->rows(); ++j) {
                const char* cell = c.matrix->cell(j, i);
                if (!c.skip[static_cast<std::size_t>(j)] && !is_null_value(cell) && !g.fits(cell))
                    refuse_value(page, s, c, table, i, j, g.fault, notes);
            }
        }
    }
}

// The frame a posted row of a category that names frames stands for, as `SessionFrames` knows
// frames: its category and key (the row's Sf_ID, or the stored row the form drew as this row
// where each row is a frame of its own; a row the form adds has a key no stored frame has).
struct PostedFrame {
    std::string category;
    long key = 0;
    bool operator==(const PostedFrame&) const = default;
};
PostedFrame posted_frame(const PostedCategory& c, ISTable* table, const std::vector<int>& drawn, int j)
{
    const int sfCol = column_no_case(table, "Sf_ID");
    if (!c.naming->perRow && sfCol >= 0 && c.sfIdInd >= 0)
        return {c.naming->category, posted_sf_id(c, j)};
    if (j >= static_cast<int>(drawn.size()))
        return {c.naming->category, -1L - j};
    const int row = drawn[static_cast<std::size_t>(j)];
    return {c.naming->category, c.naming->perRow || sfCol < 0 ? row : leading_long(cell_ptr(table, sfCol, row))};
}

// A frame's name is the name by which the archive and the entry's references know it, without
// regard to letter case, whatever column holds it: a posted name that another frame already
// holds, stored or posted earlier in this save, is refused. `posted` keeps the names this save
// gives (as they are compared), with their frames and tables.
void refuse_shared_framecodes(FILE* page, OpenSession& s, PostedCategory& c, const char* blockId,
                              std::vector<SaveNote>& notes,
                              std::map<std::string, std::pair<PostedFrame, std::string>>& posted)
{
    if (c.frameNameInd < 0)
        return;
    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    const SessionFrames frames(s.view, s.file, blockId);
    const std::vector<int> drawn = drawn_rows(table, c);
    for (int j = 0; j < c.matrix->rows(); ++j) {
        const char* cell = c.matrix->cell(j, c.frameNameInd);
        if (c.skip[static_cast<std::size_t>(j)] || is_null_value(cell))
            continue;
        const PostedFrame frame = posted_frame(c, table, drawn, j);
        const SessionFrame* stored = frames.holder(frame.category, frame.key, cell);
        std::optional<std::string> holder = stored != nullptr ? std::optional<std::string>(stored->table)
                                                              : std::nullopt;
        if (!holder) {
            const auto [earlier, fresh] = posted.emplace(frame_name_key(cell), std::make_pair(frame, c.id));
            if (!fresh && !(earlier->second.first == frame))
                holder = earlier->second.second;
        }
        if (!holder)
            continue;
        refuse_value(page, s, c, table, c.frameNameInd, j,
                     "is already in use elsewhere in this entry (" + category_shown_name(s, *holder) +
                         "); labels must be unique within the entry",
                     notes);
    }
}

// A framecode is the one word that names its frame's save frame in the archive: blanks and tabs
// in a posted framecode are made "_", the archive's rule for a frame's name, so that the
// framecode stored is the name of its save frame. The landing form names the framecode stored.
void name_frames_in_one_word(FILE* page, OpenSession& s, PostedCategory& c, std::vector<SaveNote>& notes)
{
    if (c.frameNameInd < 0)
        return;
    for (int j = 0; j < c.matrix->rows(); ++j) {
        const char* cell = c.matrix->cell(j, c.frameNameInd);
        if (c.skip[static_cast<std::size_t>(j)] || cell == nullptr || is_frame_word(cell))
            continue;
        const std::string posted = cell;
        const std::string word = frame_word(posted);
        std::fprintf(page,
                     "<p><font color=\"#900000\">In row %d the value of item <b>%s</b>, <tt>%s</tt>, holds blanks: a "
                     "saveframe label is one word, the name of its frame in the archive, and it is stored as "
                     "<tt>%s</tt>.</font></p>\n",
                     j, html_escape(c.items[c.frameNameInd].viewName).c_str(), html_escape(posted).c_str(),
                     html_escape(word).c_str());
        SaveNote note = field_note(category_shown_name(s, c.id), c, c.frameNameInd, j);
        note.value = word;
        note.what = "the saveframe label \"" + posted +
                    "\" holds blanks: a saveframe label is one word, the name of its frame in the archive, so "
                    "each blank was made \"_\". It is stored as:";
        notes.push_back(std::move(note));
        c.matrix->set(j, c.frameNameInd, word);
    }
}

// The posted column that holds the table's column `column` (without regard to case); -1 when
// the form posts none.
int posted_column(const PostedCategory& c, ISTable* table, const std::string& column)
{
    const int col = column_no_case(table, column.c_str());
    if (col < 0)
        return -1;
    for (std::size_t p = 0; p < c.map.size() && static_cast<int>(p) < c.matrix->cols(); ++p)
        if (c.map[p] == col)
            return static_cast<int>(p);
    return -1;
}

// A frame this save renames, with the note that names it on the landing form.
struct PendingRename {
    FrameRename rename;
    SaveNote note;
};

// The frames the posted rows rename: a row of a frame (one the session holds, as the form drew
// it) whose posted name differs from the one stored. Each is known by its table and key as
// `SessionFrames` knows it, so that the labels that linked to it before the save can follow it.
void note_renamed_frames(OpenSession& s, const PostedCategory& c, const char* blockId,
                         std::vector<PendingRename>& renames)
{
    // Only a name the form shows as an item can be one the depositor changed.
    if (c.frameNameInd < 0)
        return;
    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    const int col = c.map[static_cast<std::size_t>(c.frameNameInd)];
    const std::vector<int> drawn = drawn_rows(table, c);
    for (int j = 0; j < c.matrix->rows(); ++j) {
        const char* cell = c.matrix->cell(j, c.frameNameInd);
        if (c.skip[static_cast<std::size_t>(j)] || is_null_value(cell))
            continue;
        const std::string stored = stored_value(table, c, drawn, col, j);
        if (is_null_value(stored.c_str()) || stored == cell)
            continue;
        renames.push_back({{table->GetName(), posted_frame(c, table, drawn, j).key, stored, cell},
                           field_note(category_shown_name(s, c.id), c, c.frameNameInd, j)});
    }
}

// A label the depositor typed or chose on this form: a value of an item "X_label" that differs
// from the one stored, with the note that would name it.
struct PostedLabel {
    std::string category; // X
    std::string value;
    SaveNote note;
};

// A label ("X_label") names a frame of category X, which its twin ("X_ID") names by the frame's
// ID. The label is what the depositor chooses on the form (the ID is a hidden field that posts
// the stored ID back): when a save changes a label to one that links to a frame, the ID follows
// it. A label that names no frame leaves the ID as it was. Each changed label is kept in
// `labels`, to be judged once the whole form is stored.
void take_posted_labels(OpenSession& s, PostedCategory& c, const char* blockId, std::vector<PostedLabel>& labels)
{
    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    if (table == nullptr)
        return;
    const std::vector<int> drawn = drawn_rows(table, c);
    std::optional<SessionFrames> frames; // read once a label has changed
    for (int i = 0; i < c.nColsView && i < c.matrix->cols() && i < static_cast<int>(c.map.size()); ++i) {
        const char* dot = std::strchr(c.items[i].item, '.');
        const std::string column = dot != nullptr ? dot + 1 : c.items[i].item;
        const std::optional<std::string> category = label_category(column);
        const int labelCol = c.map[static_cast<std::size_t>(i)];
        if (!category || labelCol == NO_TABLE_COLUMN)
            continue;
        const int idAt = posted_column(c, table, *label_id_column(column));
        for (int j = 0; j < c.matrix->rows(); ++j) {
            const char* label = c.matrix->cell(j, i);
            if (c.skip[static_cast<std::size_t>(j)] || is_null_value(label) ||
                stored_value(table, c, drawn, labelCol, j) == label)
                continue;
            labels.push_back({*category, label, field_note(category_shown_name(s, c.id), c, i, j)});
            if (idAt < 0)
                continue;
            if (!frames)
                frames.emplace(s.view, s.file, blockId);
            const char* id = c.matrix->cell(j, idAt);
            const SessionFrame* f = frames->linked(*category, label, id != nullptr ? id : "");
            if (f != nullptr && !f->id.empty())
                c.matrix->set(j, idAt, f->id);
        }
    }
}

// A label links a row to the frame it names; one that names none is stored as typed (a frame of
// that name may be made later) and named on the landing form and on the diagnostics page, as the
// deposit page names it.
void note_unlinked_labels(FILE* page, OpenSession& s, const char* blockId, std::vector<PostedLabel>& labels,
                          std::vector<SaveNote>& notes)
{
    if (labels.empty())
        return;
    const SessionFrames frames(s.view, s.file, blockId);
    for (PostedLabel& l : labels) {
        if (frames.linked(l.category, l.value, "") != nullptr)
            continue;
        const std::string kind = category_shown_name(s, l.category);
        std::string what = "this label names no " + kind + " of this entry";
        if (const SessionFrame* other = frames.holder("", -1, l.value))
            what += " (it is the name of a frame of " + category_shown_name(s, other->table) + ")";
        what += ": it is stored as typed, but links the row to no " + kind +
                " until one of that name exists, and the deposit page names it. The label:";
        std::fprintf(page, "<p><font color=\"#900000\">%s: %s <tt>%s</tt></font></p>\n", html_escape(l.note.field).c_str(),
                     html_escape(what).c_str(), html_escape(l.value).c_str());
        l.note.value = l.value;
        l.note.what = std::move(what);
        notes.push_back(std::move(l.note));
    }
}

// How the landing form counts the labels a rename carried: one label, or the number of them.
struct CarriedLabelWords {
    bool countSaid;
    const char* noun;
    const char* verb;
};
constexpr CarriedLabelWords kOneCarriedLabel = {false, "label", "names"};
constexpr CarriedLabelWords kCarriedLabels = {true, "labels", "name"};

// A renamed frame takes its links with it: every stored label that linked to it before the save
// names it anew, which the landing form says.
void carry_frame_renames(OpenSession& s, const char* blockId, const SessionFrames& before,
                         std::vector<PendingRename>& renames, std::vector<SaveNote>& notes)
{
    std::vector<FrameRename> list;
    for (const PendingRename& r : renames)
        list.push_back(r.rename);
    const std::vector<CarriedLabels> carried = carry_renames(s.file, blockId, before, list);
    for (std::size_t i = 0; i < renames.size(); ++i) {
        std::string where;
        std::size_t count = 0;
        for (const CarriedLabels& c : carried) {
            if (c.rename != i)
                continue;
            const std::string item = "_" + c.table + "." + c.column;
            const CifString* itemName = s.view->GetViewItem(item.c_str());
            where += std::string(where.empty() ? "" : ", ") + category_shown_name(s, c.table) + " / " +
                     (itemName != nullptr && itemName->Length() > 0 ? itemName->Text() : c.column) + " (" +
                     std::to_string(c.count) + ")";
            count += c.count;
        }
        if (count == 0)
            continue;
        SaveNote& note = renames[i].note;
        note.value = renames[i].rename.to;
        const CarriedLabelWords& words = count == 1 ? kOneCarriedLabel : kCarriedLabels;
        note.what = "this frame was renamed from \"" + renames[i].rename.from + "\", and the " +
                    (words.countSaid ? std::to_string(count) + " " : std::string()) + words.noun + " that named it (" +
                    where + ") now " + words.verb + " it by its new name:";
        notes.push_back(std::move(note));
    }
}

// The values of the stored rows in which the request decoder replaced characters by blanks.
void note_replaced_values(OpenSession& s, const PostedCategory& c, std::vector<SaveNote>& notes)
{
    const std::string category = category_shown_name(s, c.id);
    for (int j = 0; j < c.matrix->rows(); ++j) {
        if (c.skip[static_cast<std::size_t>(j)])
            continue;
        for (int i = 0; i < c.nColsView; ++i) {
            if (!c.matrix->replaced(j, i))
                continue;
            SaveNote note = field_note(category, c, i, j);
            const char* cell = c.matrix->cell(j, i);
            note.value = cell != nullptr ? cell : "";
            note.what = "characters other than printable 7-bit ASCII (or tabs) were replaced by blanks; the value "
                        "is stored as:";
            notes.push_back(std::move(note));
        }
    }
}

// The stored rows the post replaces: those of the posted iterations, or every row when
// the form has no Sf_ID (it then showed them all). Notes, once per request, the Sf_IDs of
// the stored rows next to the replaced block.
std::vector<bool> replaced_rows(ISTable* table, const PostedCategory& c, SaveState& s)
{
    const int sfCol = column_no_case(table, "Sf_ID");
    const int n = table->GetNumRows();
    std::vector<bool> replaced(static_cast<std::size_t>(n), false);
    int phase = 0;
    for (int row = n - 1; row >= 0; --row) {
        const int id = static_cast<int>(leading_long(cell_ptr(table, sfCol, row)));
        if (c.sfIdInd < 0 || std::find(c.sfIdsInForm.begin(), c.sfIdsInForm.end(), id) != c.sfIdsInForm.end()) {
            replaced[static_cast<std::size_t>(row)] = true;
            phase = 1;
        } else if (phase == 1) {
            phase = 2;
        }
        if (!s.deletionBoundsSet) {
            if (phase == 0)
                s.sfIdAboveDeletion = id;
            else if (phase == 2 && s.sfIdBelowDeletion < 0)
                s.sfIdBelowDeletion = id;
        }
    }
    if (phase > 0)
        s.deletionBoundsSet = true;
    return replaced;
}

// Removes the replaced rows; the row where the posted rows go.
int remove_rows(ISTable* table, const std::vector<bool>& replaced)
{
    int firstReplaced = -1;
    for (int row = static_cast<int>(replaced.size()) - 1; row >= 0; --row)
        if (replaced[static_cast<std::size_t>(row)]) {
            table->DeleteRow(row);
            firstReplaced = row;
        }
    table->CompressTable();
    return firstReplaced >= 0 ? firstReplaced : table->GetNumRows();
}

// The first of the stored rows the posted rows take one by one, when the save only
// rewrites rows where they stand: the replaced rows are one run of live rows as long as
// the stored posted rows, and no row is added. -1 otherwise.
int rows_rewritten_in_place(ISTable* table, const PostedCategory& c, const SaveState& state,
                            const std::vector<bool>& replaced)
{
    if (state.iExtraGroup != 0 || c.extraCount != 0)
        return -1;
    const int stored = static_cast<int>(std::count(c.skip.begin(), c.skip.end(), false));
    int first = -1;
    int count = 0;
    for (int row = 0; row < static_cast<int>(replaced.size()); ++row) {
        if (!live_row(table, row))
            return -1;
        if (!replaced[static_cast<std::size_t>(row)])
            continue;
        if (first < 0)
            first = row;
        else if (row != first + count)
            return -1;
        ++count;
    }
    if (count != stored)
        return -1;
    return first >= 0 ? first : static_cast<int>(replaced.size());
}

// A row of dictionary defaults ("?" without one) in the view items' columns, "?" elsewhere.
void fill_blank_row(ReVarCifArray<CifString>& working, CifBuilder& dictionary, const PostedCategory& c)
{
    const uWord n = static_cast<uWord>(c.nColsView);
    const DictList blank(get_blank_row_with_defaults(&dictionary, c.items.get(), c.nColsView, c.nColsView), n);
    for (uWord k = 0; k < blank.size() && k < c.map.size(); ++k) {
        const int col = c.map[k];
        if (col != NO_TABLE_COLUMN)
            working[static_cast<unsigned>(col)] = CifString(blank[k]);
    }
}

// The value a saved posted row gives each table column: the posted cell ("?" for an
// empty one) where a view item names the column, "?" elsewhere.
void posted_row_values(std::vector<const char*>& values, const PostedCategory& c, int row, int nCols)
{
    values.assign(static_cast<std::size_t>(nCols), "?");
    for (int i = 0; i < c.matrix->cols() && i < static_cast<int>(c.map.size()); ++i) {
        const int col = c.map[static_cast<std::size_t>(i)];
        if (col == NO_TABLE_COLUMN || col >= nCols)
            continue;
        const char* cell = c.matrix->cell(row, i);
        values[static_cast<std::size_t>(col)] = cell != nullptr && cell[0] != '\0' ? cell : "?";
    }
}

void set_row(ReVarCifArray<CifString>& working, const std::vector<const char*>& values)
{
    for (std::size_t col = 0; col < values.size(); ++col)
        working[static_cast<unsigned>(col)] = CifString(values[col]);
}

void copy_posted_row(ReVarCifArray<CifString>& working, const PostedCategory& c, int row, int nCols)
{
    std::vector<const char*> values;
    posted_row_values(values, c, row, nCols);
    set_row(working, values);
}

// Rewrites the stored rows from `first` on with the posted rows, each only where it
// differs; whether any did.
bool rewrite_rows_in_place(ISTable* table, const PostedCategory& c, int first, int nCols)
{
    bool changed = false;
    std::vector<const char*> values;
    ReVarCifArray<CifString> working;
    for (int col = 0; col < nCols; ++col)
        working.Add(CifString("?"));
    int target = first;
    for (int j = 0; j < c.matrix->rows(); ++j) {
        if (c.skip[static_cast<std::size_t>(j)])
            continue;
        posted_row_values(values, c, j, nCols);
        bool same = true;
        for (int col = 0; col < nCols && same; ++col)
            same = std::strcmp(cell_ptr(table, col, target), values[static_cast<std::size_t>(col)]) == 0;
        if (!same) {
            set_row(working, values);
            table->FillRow(working, target);
            changed = true;
        }
        ++target;
    }
    return changed;
}

void set_column(ReVarCifArray<CifString>& working, int col, const std::string& value)
{
    if (col >= 0)
        working[static_cast<unsigned>(col)] = CifString(value.c_str());
}

// Ends a category's save: a changed table is marked for the final close, and the
// interview's destination flags are set right. False when marking the table fails.
bool finish_category(OpenSession& s, ISTable* table, const PostedCategory& c, const char* blockId, bool changed)
{
    const int written = changed ? s.file->WriteTable(table, blockId, c.id.c_str()) : 0;
    if (written < 0) {
        jeq_log_message(1, "%s:%d: writing table %s failed with code %d", __FILE__, __LINE__, c.id.c_str(), written);
        return false;
    }
    if (c.id == "Entry_interview")
        s.flags->WriteCorrectDestinationFlags(s.file, blockId);
    return true;
}

// Replaces the category's stored rows by the posted ones; false when a write fails.
bool save_category(OpenSession& s, PostedCategory& c, const char* blockId, SaveState& state)
{
    ISTable* table = s.file->GetTablePtr(blockId, c.id.c_str());
    if (table == nullptr)
        return true;
    // A table no view item names a column of is left as it is, rows included: later rules
    // and the category list read it in this request. A table that lacks some of the view's
    // columns is saved all the same; only the values of those items go nowhere.
    const int nCols = table->GetNumColumns();
    if (c.map.empty())
        return true;
    const std::vector<bool> replaced = replaced_rows(table, c, state);
    // A post that only rewrites rows where they stand (a form saved with its rows as
    // drawn) changes just the rows that differ, and a table it leaves as stored is not
    // written again.
    if (const int first = rows_rewritten_in_place(table, c, state, replaced); first >= 0)
        return finish_category(s, table, c, blockId, rewrite_rows_in_place(table, c, first, nCols));
    const int insertAt = remove_rows(table, replaced);
    const int sfCol = column_no_case(table, "Sf_ID");
    const int nameCol = column_no_case(table, "Sf_framecode");

    ReVarCifArray<CifString> working;
    for (int col = 0; col < nCols; ++col)
        working.Add(CifString("?"));
    auto reset = [&] {
        for (int col = 0; col < nCols; ++col)
            working[static_cast<unsigned>(col)] = CifString("?");
    };
    int newIterations = state.iExtraGroup > 0 ? 1 : 0;
    std::vector<int> rowNumsToCopy;
    int inserted = 0;
    const int nRowsForm = c.matrix->rows();
    for (int j = 0; j < nRowsForm + newIterations + c.extraCount; ++j) {
        reset();
        int target;
        if (j < nRowsForm) {
            if (c.skip[static_cast<std::size_t>(j)])
                continue;
            target = insertAt + inserted++;
            table->InsertRow(target);
            if (state.iExtraGroup < 0 && c.sfIdInd >= 0 && posted_sf_id(c, j) == ~state.iExtraGroup) {
                rowNumsToCopy.push_back(j);
                ++newIterations;
            }
            copy_posted_row(working, c, j, nCols);
        } else if (j < nRowsForm + c.extraCount) {
            target = table->GetNumRows();
            table->InsertRow(target);
            fill_blank_row(working, *s.dictionary, c);
            set_column(working, sfCol, std::to_string(c.extraSfId));
        } else {
            target = table->GetNumRows();
            table->InsertRow(target);
            if (state.iExtraGroup == 1)
                fill_blank_row(working, *s.dictionary, c);
            else
                copy_posted_row(working, c, rowNumsToCopy[static_cast<std::size_t>(j - nRowsForm - c.extraCount)], nCols);
            set_column(working, sfCol, state.extraGroupSfId);
            set_column(working, nameCol, "?");
        }
        table->FillRow(working, target);
    }
    return finish_category(s, table, c, blockId, true);
}

// False when the typed list was refused.
bool take_restart_address(FILE* page, QarnUtils* flags, std::string& recipients)
{
    const std::string address = request_text("restartID_email_address");
    if (!is_null_value(address)) {
        // A list the restart letter may not go to is not kept, and the form asks again.
        if (!is_restart_address_list(address)) {
            std::fprintf(page, "<p><font color=\"#900000\">%s</font></p>\n", kRestartListRefused);
            return false;
        }
        flags->AddToPrevEmailList(address.c_str());
        recipients = address;
    }
    if (request_text("restartID_dont_ask_again") == "yes")
        flags->AddToPrevEmailList("Not_again");
    return true;
}

// The iteration to show after the save; none (every iteration) after a plain save of a form
// that showed every iteration.
std::optional<long> refresh_iteration(const SaveState& s, const std::string& sfidUrl)
{
    if (s.iExtraGroup == 0 && sfidUrl.empty())
        return std::nullopt;
    const long shown = leading_long(s.iExtraGroup != 0 ? s.extraGroupSfId.c_str() : sfidUrl.c_str());
    const std::string& del = s.deleteGroupId;
    long deleted;
    if (del.compare(0, 7, "Delete ") == 0)
        deleted = leading_long(del.c_str() + 7);
    else if (del.compare(0, 11, "DeleteLast ") == 0)
        deleted = leading_long(del.c_str() + 11);
    else
        return shown;
    if (shown != deleted)
        return shown;
    if (s.sfIdAboveDeletion >= 0)
        return s.sfIdAboveDeletion;
    if (s.sfIdBelowDeletion >= 0)
        return s.sfIdBelowDeletion;
    return 0;
}

// The marker that keeps the view mode while the upload step is open.
void write_view_mode_lock(CifFileObj* file, const char* blockId)
{
    ISTable* t = file->GetTablePtr(blockId, "Entry_interview");
    const int col = t != nullptr ? t->GetColumnIndex("View_mode") : -1;
    if (col < 0 || std::strncmp(cell_ptr(t, col, 0), "QARN", 4) != 0)
        return;
    const std::string path = std::string(VELK_SESSION_PATH) + "viewModeLock";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("You may not change to QOX/QARN view mode when the initial view mode was QARN-Only.\\n"
                   "Depositions that were intended to be sent to QOX must begin in QOX/QARN view mode.\\n",
                   f);
        std::fclose(f);
    }
}

// The save's answer: it refreshes to the redrawn form, which shows the save's notes. Notes that
// could not be stored for that form stand on this answer instead, which then stays until the
// depositor follows its link.
void write_reply(const std::string& group, const std::string& address, const std::vector<SaveNote>& unstoredNotes)
{
    const char* script = "JavaScript:parent.frames['category'].location.reload(true);\n";
    jeq_log_message(3, "Calling java script: %s", script);
    const std::string shownAddress = html_escape(address);
    ht_put_content_type(stdout);
    std::fputs("<HTML><SCRIPT LANGUAGE=\"JavaScript\">\n", stdout);
    std::fprintf(stdout, "  %s\n", script);
    std::fputs("</SCRIPT>\n", stdout);
    std::fprintf(stdout, "<HEAD><TITLE>redraw group %s</TITLE>", html_escape(group).c_str());
    if (unstoredNotes.empty())
        std::fprintf(stdout, "<META HTTP-EQUIV=Refresh CONTENT=\"0; URL='%s'\">", shownAddress.c_str());
    std::fputs("</HEAD>\n<BODY>Data Submitted.<P>\n", stdout);
    if (unstoredNotes.empty()) {
        std::fputs("<H2>This page should refresh automatically.</H2><P>\n", stdout);
        std::fprintf(stdout, "<H3>If it does not then <A HREF='%s'>use this link</A> to manually refresh it.<P>\n",
                     shownAddress.c_str());
    } else {
        write_save_notes(stdout, unstoredNotes);
        std::fprintf(stdout, "<H3><A HREF='%s'>Back to the form</A><P>\n", shownAddress.c_str());
    }
    std::fputs("</BODY></HTML>\n", stdout);
}

// ---- the steps of a save, in the order the request takes them

// What the request names: the form's session, group, block, layout and shown iteration.
struct FormRequest {
    std::string ufid;
    std::string group;
    std::string blockId;
    int layout = 0;
    std::string sfidUrl;
};

FormRequest read_form_request()
{
    FormRequest r;
    r.ufid = request_text("ufid");
    r.group = request_text("grpid");
    r.blockId = request_text("blockid");
    r.layout = static_cast<int>(leading_long(request_text("layout").c_str()));
    r.sfidUrl = request_text("sfidURL");
    return r;
}

// The block the form is saved into: the one it names, or the session's first block when it
// names none. A form that names a block the session does not hold is refused before
// anything is read or stored: none of its values has a table to go to.
std::string session_block(OpenSession& s, const std::string& named)
{
    const int blocks = s.file->GetNumBlocks();
    for (int b = 0; b < blocks; ++b) {
        std::unique_ptr<char[]> name(s.file->GetBlockName(b));
        if (name && (named.empty() || named == name.get()))
            return name.get();
    }
    if (named.empty())
        return named;
    jeq_log_message(1, "%s:%d: session %s: the form names the block '%s', which the session does not hold", __FILE__,
                    __LINE__, VELK_UNIQUE_ID, named.c_str());
    end_with_failure_page("Form Error ...", "This form names no data block of this deposition session, so nothing "
                                            "of it was saved. Please open the form again from the list on the left.");
}

// Refusals and the lock, before anything of the form is read: a deposited session, a post
// cut short, a save of the same session still running. False when the busy page was written.
bool take_session(OpenSession& s, const char* block)
{
    s.flags->TempOverrideDestinationFlags(s.file, block);
    s.flags->SetAllEditable();
    refuse_submitted_session(s, block);
    if (ht_request_was_cut())
        refuse_oversized_form();
    if (acquire_lock(VELK_SESSION_PATH) == 0) {
        write_busy_page();
        return false;
    }
    return true;
}

std::unique_ptr<CifViewObj::Names> group_categories(OpenSession& s, const std::string& group)
{
    std::unique_ptr<CifViewObj::Names> categories(s.view->GetGroupCategories(group.c_str()));
    if (!categories || categories->Length() == 0) {
        jeq_log_message(1, "No categories in group %s", group.c_str());
        abandon_request();
    }
    return categories;
}

// The pressed button and the delete boxes: what the save does with the group's iterations.
SaveState read_iteration_mode(OpenSession& s, const FormRequest& request)
{
    SaveState state;
    state.layout = request.layout;
    state.tickedDeleteBoxes = ticked_delete_boxes();
    state.deleteGroupId = request_text("DeleteGroupId");
    if (const std::size_t blank = state.deleteGroupId.find(' '); blank != std::string::npos) {
        state.hasDeletedSfId = true;
        state.deletedSfIdText = state.deleteGroupId.substr(blank + 1);
    }
    const std::string submit = request_text("SUBMIT");
    state.iExtraGroup = form_iteration_mode(submit.c_str(), state.deleteGroupId.c_str(), request.sfidUrl.c_str());
    s.flags->SetNumExtraIterationsFor(("iExtra_" + std::string("_GROUP_") + request.group).c_str(), -1,
                                      state.iExtraGroup);
    return state;
}

// Every category is read before any is saved, so that a new iteration's Sf_ID is one above
// every Sf_ID of the group, stored or posted.
std::vector<PostedCategory> take_posted_categories(OpenSession& s, const CifViewObj::Names& categories,
                                                   const char* block, SaveState& state)
{
    std::vector<PostedCategory> posted(categories.Length());
    long maxSfId = -9999;
    const GroupFormFields form(entries, nentries);
    for (unsigned t = 0; t < categories.Length(); ++t) {
        posted[t].id = categories[t].Text();
        posted[t].number = static_cast<int>(t);
        take_category(s, posted[t], form, block, state, maxSfId);
    }
    state.extraGroupSfId = std::to_string(maxSfId + 1);
    return posted;
}

// What the save of the categories leaves for the rest of the request.
struct SavedForm {
    std::vector<SaveNote> notes;
    std::string recipients;
    bool restartRefused = false;
    ExperimentTexts experimentsBefore;
};

// Each category's findings and refusals, then its rows stored. The items the site assigns
// (the entry's codes among them) keep their stored values, whatever the form posted for them.
SavedForm save_posted_categories(FILE* page, OpenSession& s, std::vector<PostedCategory>& posted,
                                 const char* block, SaveState& state)
{
    SavedForm saved;
    std::vector<std::string> categoryIds;
    for (const PostedCategory& c : posted)
        categoryIds.push_back(c.id);
    SiteAssignedValues siteAssigned(s.file, block, categoryIds);
    // The rows that refer to an experiment follow it when this save changes its values: the
    // experiments' own, or the labels a renamed frame carries with it.
    saved.experimentsBefore = stored_experiment_texts(s.file, block);
    const SessionFrames framesBefore(s.view, s.file, block);
    std::vector<PendingRename> renames;
    std::vector<PostedLabel> labels;
    std::map<std::string, std::pair<PostedFrame, std::string>> postedFramecodes;
    for (PostedCategory& c : posted) {
        write_category_findings(page, s, c);
        refuse_unfit_values(page, s, c, block, saved.notes);
        refuse_unwritable_values(page, s, c, block, saved.notes);
        refuse_unnamed_frames(page, s, c, block, state, saved.notes);
        name_frames_in_one_word(page, s, c, saved.notes);
        refuse_shared_framecodes(page, s, c, block, saved.notes, postedFramecodes);
        note_renamed_frames(s, c, block, renames);
        take_posted_labels(s, c, block, labels);
        note_replaced_values(s, c, saved.notes);
        if (!save_category(s, c, block, state))
            abandon_request();
        saved.restartRefused = !take_restart_address(page, s.flags, saved.recipients) || saved.restartRefused;
    }
    siteAssigned.Restore(s.file, block);
    carry_frame_renames(s, block, framesBefore, renames, saved.notes);
    note_unlinked_labels(page, s, block, labels, saved.notes);
    return saved;
}

void note_refused_earlier_entry(FILE* page, std::vector<SaveNote>& notes)
{
    if (!earlier_entry_number_refused())
        return;
    const std::string number = request_text("fromExistingQARNNumber");
    std::fprintf(page,
                 "<p><font color=\"#900000\">The accession number of the earlier entry, <tt>%s</tt>, %s: it was "
                 "refused and the entry is not linked to it.</font></p>\n",
                 html_escape(number).c_str(), html_escape(kNoAccessionNumber).c_str());
    notes.push_back({"The accession number of the earlier entry", 0, number,
                     "this value " + kNoAccessionNumber +
                         ": it was refused and the entry is not linked to it. The value refused:"});
}

// The after-save rules, then the restart letter's list for the next drawing of a form. A link
// to an earlier entry that could not be recorded is never answered as made: nothing of the
// save is stored, and the depositor is told.
void apply_rules_after_save(OpenSession& s, const char* block, const SavedForm& saved)
{
    s.flags->TempOverrideDestinationFlags(s.file, block);
    if (!additional_ad_hoc_data_cooking(s.file, block, s.flags, s.view, saved.experimentsBefore))
        end_with_failure_page("Form Error ...",
                              "The link of this entry to the earlier entry could not be recorded, so nothing of "
                              "this form was saved. Please try again later; if this happens again, contact the "
                              "site administrator.");
    s.flags->DelCurEmailList();
    s.flags->AddToCurEmailList(saved.recipients.c_str());
}

void finish_diagnostics_page(PageFile& page)
{
    std::fputs("</BODY>\n", page.get());
    std::fputs("</HTML>\n", page.get());
    page.reset();
}

// A fresh view with its overrides on the saved data, and the category list drawn from it.
void redraw_category_list(OpenSession& s, const char* block)
{
    delete s.view;
    s.view = new CifViewObj(VELK_VIEW_OBJECT_FILE_PATH, VELK_VIEW_NAME, 0);
    s.view->ApplyManCodeOverrides(s.file, block, "");
    std::string menu = std::string(VELK_SESSION_REL_TMP_PATH) + "category-list.html";
    mk_group_frame_from_view_obj(*s.dictionary, s.file, menu.data(), VELK_UNIQUE_ID, s.view, s.flags);
}

// The group and iteration the browser goes back to.
struct RefreshTarget {
    std::string group;
    std::optional<int> sfId;
};

RefreshTarget refresh_target(OpenSession& s, const FormRequest& request, const SaveState& state, const char* block)
{
    RefreshTarget target;
    target.group = request_text("groupToRefreshTo");
    if (target.group.empty())
        target.group = request.group;
    if (target.group.size() > kMaxRefreshGroup)
        target.group.resize(kMaxRefreshGroup);
    const std::string sfIdText = request_text("sfIdToRefreshTo");
    const std::optional<long> sfId =
        sfIdText.empty() ? refresh_iteration(state, request.sfidUrl) : leading_long(sfIdText.c_str());
    if (sfId)
        target.sfId = static_cast<int>(std::clamp(*sfId, static_cast<long>(INT_MIN), static_cast<long>(INT_MAX)));
    // A complete upload group keeps the browser on the upload step until it is closed.
    if (request.group == "deposited_data_files") {
        const double done = compute_view_group_completeness(*s.dictionary, nullptr, s.file, s.view, s.flags, block,
                                                            request.group.c_str(), nullptr, nullptr, nullptr);
        if (static_cast<float>(done) >= GROUP_COMPLETE && !uploadContinueButtonHit(s.file)) {
            target.group = "deposited_data_files";
            write_view_mode_lock(s.file, block);
        }
    }
    return target;
}

// The tables reach the disk before the answer is written, so that a table file that cannot
// be stored is never reported as saved.
void store_session(OpenSession& s)
{
    delete s.flags;
    s.flags = nullptr;
    const int closed = s.file->CloseFile(TblFileObj::MAKE_BIN, 0);
    if (closed < 0) {
        jeq_log_message(1, "%s:%d: storing the table file %s failed with code %d", __FILE__, __LINE__,
                        VELK_TABLE_OBJECT_FILE_PATH, closed);
        abandon_request();
    }
}

// The answer, refreshing to the redrawn form with the save's notes; the form the depositor
// returns to also says why its restart field asks again.
void answer_save(const FormRequest& request, const RefreshTarget& target, const SavedForm& saved)
{
    std::string back = form_refresh_address(request.ufid.c_str(), target.group.c_str(), target.sfId);
    if (saved.restartRefused)
        back += std::string("&") + kRestartRefusedParameter + "=1";
    const bool notesStored = store_save_notes(save_notes_path(), saved.notes);
    if (!notesStored)
        jeq_log_message(1, "%s:%d: the notes of this save could not be stored for the redrawn form", __FILE__,
                        __LINE__);
    else if (!saved.notes.empty())
        back += std::string("&") + kSaveNotesParameter + "=1";
    write_reply(request.group, back, notesStored ? std::vector<SaveNote>() : saved.notes);
    std::fflush(stdout);
}

} // namespace

int form_iteration_mode(const char* submit, const char* deleteGroupId, const char* sfidUrl)
{
    std::string pressed = submit != nullptr ? submit : "";
    if (deleteGroupId != nullptr && std::strncmp(deleteGroupId, "DeleteLast ", 11) == 0)
        pressed = "Create New";
    if (pressed == "Create New")
        return 1;
    if (pressed == "Replicate")
        return ~static_cast<int>(leading_long(sfidUrl));
    return 0;
}

int form_extra_blank_rows(const char* field, int& sfId)
{
    sfId = static_cast<int>(leading_long(field));
    const char* blank = field != nullptr ? std::strchr(field, ' ') : nullptr;
    if (blank == nullptr) {
        jeq_log_message(1, "The iExtra field on the form was not a space-separated pair of numbers. Instead itnstall was '%s'.  (File:%s, Line:%d)",
                        field != nullptr ? field : "", __FILE__, __LINE__);
        return 0;
    }
    char* end = nullptr;
    const long count = std::strtol(blank + 1, &end, 10);
    if (end == blank + 1 || count < 0 || count > MAX_EXTRA_BLANK_ROWS) {
        jeq_log_message(1, "%s:%d: extra row count '%s' ignored: the form offers 0 to %d", __FILE__, __LINE__,
                        blank + 1, MAX_EXTRA_BLANK_ROWS);
        return 0;
    }
    return static_cast<int>(count);
}

std::string form_refresh_address(const char* ufid, const char* group, std::optional<int> sfId)
{
    std::string a = cgi_address("grenwick");
    a += "?ufid=" + url_encode(ufid != nullptr ? ufid : "");
    a += "&grpid=" + url_encode(group != nullptr ? group : "");
    a += "&rowid=0&action=new";
    a += std::string("&context=") + VELK_APPL_CONTEXT;
    a += std::string("&expmeth=") + QOX_EXP_METHOD;
    a += "&archdir=" + url_encode(VELK_ARCHIVE_DIRECTORY);
    a += "&sfidURL=" + (sfId ? std::to_string(*sfId) : std::string());
    return a;
}

int velk_read_group_form()
{
    const FormRequest request = read_form_request();
    OpenSession& s = g_session;
    // A test pauses the save here, its form read and its session not yet held.
    stop_point("form read");
    // Held from before the tables are read until they are stored, so that an upload or a
    // deposit of the session comes before or after the save, and a deposited session is seen.
    if (!hold_session()) {
        refuse_unheld_save(errno);
        return 0;
    }
    open_session(s);
    const std::string blockId = session_block(s, request.blockId);
    const char* block = blockId.c_str();
    if (!take_session(s, block))
        return 0;

    PageFile page = open_diagnostics_page();
    std::fprintf(page.get(), "<HTML>\n%s\n", LANG_HTML_BODY_SCHEME_ALT_2);
    s.view->ApplyManCodeOverrides(s.file, block, "");
    const std::unique_ptr<CifViewObj::Names> categories = group_categories(s, request.group);
    SaveState state = read_iteration_mode(s, request);
    std::vector<PostedCategory> posted = take_posted_categories(s, *categories, block, state);
    SavedForm saved = save_posted_categories(page.get(), s, posted, block, state);
    note_refused_earlier_entry(page.get(), saved.notes);
    apply_rules_after_save(s, block, saved);
    finish_diagnostics_page(page);

    redraw_category_list(s, block);
    const RefreshTarget target = refresh_target(s, request, state, block);
    store_session(s);
    answer_save(request, target, saved);
    // The table file is closed and the view and dictionary are only read from here on:
    // they are left to the end of the process, which releases their memory at once, where
    // taking every loaded table and the dictionary apart piece by piece would cost a
    // tenth of the request. They stay reachable from g_session until then.
    jeq_close_log();
    release_lock(VELK_SESSION_PATH);
    release_session_hold();
    return 0;
}
