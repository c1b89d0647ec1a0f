// Item records with dictionary defaults and the HTML renderers of one category's table.
// Depositor values are HTML-escaped; the view's names are written as they are.
#include "CategoryTables.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CrossTableChecks.h"
#include "ISTable.h"
#include "ItemIntegrity.h"
#include "QarnUtils.h"
#include "TableCells.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

// A C-allocated copy of the view's records (which come from new[]), defaults null.
CIFVIEWOBJITEM* c_copy(CIFVIEWOBJITEM* viewRecords, int n) {
    // Owning the array from here on frees it with delete[] on every way out, including the early
    // returns for an empty list and a failed allocation.
    std::unique_ptr<CIFVIEWOBJITEM[]> held(viewRecords);
    if (held == nullptr || n <= 0)
        return nullptr;
    // The copy lives in C memory because free_item_obj_list releases it with std::free, which must
    // not be used on memory from new[].
    auto* out = static_cast<CIFVIEWOBJITEM*>(std::calloc(static_cast<std::size_t>(n), sizeof(CIFVIEWOBJITEM)));
    if (out == nullptr)
        return nullptr;
    for (int i = 0; i < n; ++i) {
        out[i] = held[i];
        out[i].multipleSelection = 0;
        // Cleared so that a later free_item_obj_list meets either null or a text that
        // build_item_obj_list put there, not a pointer held by the view.
        out[i].defaultValue = nullptr;
    }
    return out;
}

// Pairs puts one item on each line, name beside value; Rows puts a heading line above one line per
// table row. The cell writers get it because their spacing differs slightly between the two.
enum class Layout { Pairs, Rows };

// One value judged by the item check and the cross-table rules.
struct Judged {
    // Below zero means refused, by the item check or by the cross-table rules.
    int code;
    std::string value;   // as the item check left it (numbers trimmed)
    std::string message; // of the cross-table rules, HTML
};

// Runs the item check first and hands its trimmed value to the cross-table rules only if it
// passed, so a value refused by the first check has an empty message. The sfId limits the rules to
// a saveframe; callers without one pass -1.
Judged judge(CifBuilder& cb, CifFileObj* fobj, CifViewObj* vobj, const char* blockId,
             const char* item, const char* raw, int mandatoryCode, int sfId) {
    // The check may rewrite the text in place, so it gets a private copy with its end mark and the
    // table cell stays as it was. A null raw is not allowed.
    std::vector<char> buffer(raw, raw + std::strlen(raw) + 1);
    // Braced members are initialised from left to right, so the check has already changed the
    // buffer when the value is copied from it. Reordering the members of Judged would break this.
    Judged j{item_integrity_check(cb, item, buffer.data(), mandatoryCode, vobj->GetItemFormCode(item), vobj),
             buffer.data(), ""};
    if (j.code >= 0) {
        CifString message;
        if (!additional_ad_hoc_qarn_checks(fobj, vobj, blockId, item, j.value.c_str(), sfId,
                                           &message, true))
            j.code = -1;
        // Kept whether or not the rules passed, so an accepted value can still show a message.
        j.message = message.Text();
    }
    return j;
}

// The message is HTML already and is written without escaping; escaping it here would show its
// tags as text.
void put_message(FILE* fp, const Judged& j) {
    if (!j.message.empty())
        std::fprintf(fp, " <FONT color=red>%s</FONT><br> ", j.message.c_str());
}

// The cells of the plain renderers.
void plain_cell(FILE* fp, const char* value) {
    // The escaped string is a temporary that lives until the end of the whole statement, so its
    // c_str() stays valid during the print.
    std::fprintf(fp, "<FONT SIZE=3> %s </FONT>", value[0] != '\0' ? html_escape(value).c_str() : "&nbsp");
}

// What judge needs besides the cell itself, bundled for the lambda of display_durmessil_w_check.
// It owns nothing, so its targets must outlive the drawing.
struct CheckedCell {
    CifBuilder& cb;
    CifFileObj* fobj;
    CifViewObj* vobj;
    const char* blockId;
};

// Marks problems in red: a refused value "abc" appears as ">> abc <<", and an empty item with
// mandatory code 1 as ">>?<<". An empty item with another code becomes a blank cell, even if the
// check returned a negative code.
void checked_cell(FILE* fp, const CheckedCell& c, const CIFVIEWOBJITEM& record, const char* raw,
                  Layout layout) {
    const Judged j = judge(c.cb, c.fobj, c.vobj, c.blockId, record.item, raw, record.mandatoryCode, -1);
    put_message(fp, j);
    const std::string shown = html_escape(j.value);
    // The tests use the value the check left behind, not raw, so a text that the check reduced to
    // nothing is treated as empty.
    if (!j.value.empty() && j.code < 0)
        std::fprintf(fp, layout == Layout::Pairs ? "<FONT SIZE=3 color=red> &gt&gt %s &lt&lt </FONT>"
                                                 : "<FONT SIZE=3 color=red> &gt&gt %s &lt&lt</FONT>",
                     shown.c_str());
    else if (!j.value.empty())
        std::fprintf(fp, "<FONT SIZE=3> %s </FONT>", shown.c_str());
    else if (record.mandatoryCode == 1)
        std::fputs("<FONT SIZE=3 color=red> &gt&gt?&lt&lt </FONT>", fp);
    else
        std::fprintf(fp, layout == Layout::Pairs ? "<FONT SIZE=3>%s</FONT>" : "<FONT SIZE=3> %s </FONT>",
                     "&nbsp");
}

// Whether the row is left out of the row layout of display code 7: every value from the
// second item on is empty, "?" or ".".
bool row_left_out(ISTable* t, const std::vector<int>& cols, int row) {
    // Starts at 1 because the first item does not count: a row holding just that value is left
    // out.
    for (std::size_t i = 1; i < cols.size(); ++i)
        if (!is_null_value(cell_ptr(t, cols[i], row)))
            return false;
    return true;
}

// Shared by the plain and the checked renderer, which differ in the cell function alone. The
// result counts the live rows, including those left out for display code 7; 0 stands both for a
// lacking table and for one without rows.
template <class Cell>
int display_category(CifBuilder& cb, FILE* fp, CifFileObj* fobj, CifViewObj* vobj,
                     const char* blockId, const char* category, Cell cell) {
    ISTable* t = fobj != nullptr ? fobj->GetTablePtr(blockId, category) : nullptr;
    if (t == nullptr)
        return 0;
    ItemRecords records = item_records(&cb, vobj, category);
    // Runs parallel to the records: cols[i] is the column of records[i], or -1 when the table
    // lacks the item.
    const std::vector<int> cols = item_columns(t, records);
    const CifString* viewName = vobj->GetViewCategory(category);
    const int displayCode = vobj->GetCategoryDisplayCode(category);
    const std::vector<int> rows = live_rows(t);
    std::fprintf(fp, "<FONT SIZE=5>%s</FONT>", viewName != nullptr ? viewName->Text() : category);
    std::fputs("<TABLE BORDER CELLPADDING=4>\n", fp);
    // No row or a single row is drawn as name and value pairs; from two rows on, the items become
    // column headings.
    if (rows.size() < 2) {
        for (int i = 0; i < records.size(); ++i) {
            if (records[i].mandatoryCode == 2)
                continue;
            std::fputs("<TR>\n<TD ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=3><b>", fp);
            print_table_attribute_name(fp, records[i].viewName);
            std::fputs("</b></FONT></TD>\n<TD ALIGN=LEFT VALIGN=MIDDLE>", fp);
            // a table without rows shows its items with empty values
            cell(fp, records[i], rows.empty() ? "" : cell_ptr(t, cols[i], rows[0]), Layout::Pairs);
            std::fputs("</TD>\n</TR>\n", fp);
        }
    } else {
        std::fputs("<TR>\n", fp);
        for (int i = 0; i < records.size(); ++i) {
            // Items with code 2 are hidden. The body loop below must skip by the same test, or the
            // values would slide under the wrong headings.
            if (records[i].mandatoryCode == 2)
                continue;
            std::fputs("<TH ALIGN=CENTER VALIGN=MIDDLE><FONT SIZE=3>", fp);
            print_table_attribute_name(fp, records[i].viewName);
            std::fputs("</FONT></TH>\n", fp);
        }
        std::fputs("</TR>\n", fp);
        for (int row : rows) {
            if (displayCode == 7 && row_left_out(t, cols, row))
                continue;
            std::fputs("<TR>\n", fp);
            for (int i = 0; i < records.size(); ++i) {
                if (records[i].mandatoryCode == 2)
                    continue;
                std::fputs("<TD ALIGN=LEFT VALIGN=MIDDLE>", fp);
                cell(fp, records[i], cell_ptr(t, cols[i], row), Layout::Rows);
                std::fputs("</TD>\n", fp);
            }
            std::fputs("</TR>\n", fp);
        }
    }
    std::fputs("</TABLE><BR><BR>\n", fp);
    return static_cast<int>(rows.size());
}

// ---- one saveframe

// Rolls the codes back, puts the destination answers in place and applies the overrides;
// the result says whether the overrides depend on the category's own rows.
bool apply_overrides(CifViewObj* vobj, QarnUtils* bUtils, CifFileObj* fobj, const char* blockId,
                     const char* group, int sfId, const char* category, int row, bool perRow) {
    // Starting from the initial codes keeps the overrides of an earlier saveframe or row from
    // piling up. The destination answers come next, before the overrides are applied.
    vobj->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
    if (bUtils != nullptr)
        bUtils->TempOverrideDestinationFlags(fobj, blockId);
    if (!perRow) {
        vobj->ApplyManCodeOverrides(fobj, blockId, group, sfId);
        return false;
    }
    return vobj->ApplyManCodeOverrides(fobj, blockId, group, sfId, category, row, true);
}

// The list ends at the first value below -99, and null counts as empty. With {3, 5, -100}, id 5 is
// found and id 7 is not; a -1 in the list is an ordinary entry.
bool seen_before(const int* seen, int id) {
    for (const int* p = seen; p != nullptr && *p >= -99; ++p)
        if (*p == id)
            return true;
    return false;
}

// Whether the row's values before the Sf_ID column are all the dictionary defaults.
bool only_defaults(ISTable* t, const ItemRecords& records, const std::vector<int>& cols,
                   int sfCol, int row) {
    // Items from the Sf_ID column on are not looked at, so a row can differ there and still pass.
    for (int i = 0; i < records.size() && cols[static_cast<std::size_t>(i)] != sfCol; ++i) {
        const char* v = cell_ptr(t, cols[static_cast<std::size_t>(i)], row);
        const char* def = records[i].defaultValue;
        if (def != nullptr) {
            // A default of "?" accepts whatever the cell holds. With default "1", a cell "1"
            // passes and "2" ends the search; without a default, an empty cell or "?" passes.
            if (std::strcmp(def, "?") != 0 && std::strcmp(v, def) != 0)
                return false;
        } else if (v[0] != '\0' && std::strcmp(v, "?") != 0) {
            return false;
        }
    }
    return true;
}

// Looks at the visible items, leaving out Sf_ID, which is filled in even when the row has no other
// data. The codes come from the view, not from the records, because per-row overrides may have
// changed them since the records were built.
bool blank_row(ISTable* t, CifViewObj* vobj, const ItemRecords& records,
               const std::vector<int>& cols, int sfCol, int row) {
    for (int i = 0; i < records.size(); ++i) {
        const int col = cols[static_cast<std::size_t>(i)];
        if (col == sfCol || vobj->GetItemMandatoryCode(records[i].item) == 2)
            continue;
        if (!is_null_value(cell_ptr(t, col, row)))
            return false;
    }
    return true;
}

// The unchanging context of one saveframe drawing. The pointers are borrowed; the caller has
// already made sure that t is not null and sfCol is a real column.
struct SaveframeView {
    FILE* fp;
    CifFileObj* fobj;
    CifViewObj* vobj;
    CifBuilder& cb;
    QarnUtils* bUtils;
    const char* blockId;
    const char* group;
    const char* category;
    ISTable* t;
    int sfCol;
};

// Expects the overrides of this saveframe to be applied already, since the records are built from
// the view here. The table is left open for the caller to close.
void draw_vertical(const SaveframeView& v, int sfId, int row, const CifString* viewName) {
    ItemRecords records = item_records(&v.cb, v.vobj, v.category);
    const std::vector<int> cols = item_columns(v.t, records);
    std::fprintf(v.fp, "<li><FONT SIZE=5>%s</FONT><TABLE BORDER=1 CELLPADDING=0>\n",
                 viewName != nullptr ? viewName->Text() : v.category);
    for (int i = 0; i < records.size(); ++i) {
        if (records[i].mandatoryCode == 2)
            continue;
        std::fputs("<TR>\n<TD ALIGN=LEFT VALIGN=MIDDLE><strong>", v.fp);
        print_table_attribute_name(v.fp, records[i].viewName);
        std::fputs("</strong></TD>\n<TD ALIGN=CENTER VALIGN=MIDDLE>", v.fp);
        const Judged j = judge(v.cb, v.fobj, v.vobj, v.blockId, records[i].item,
                               cell_ptr(v.t, cols[static_cast<std::size_t>(i)], row),
                               records[i].mandatoryCode, sfId);
        put_message(v.fp, j);
        if (!j.value.empty() && j.code < 0)
            std::fprintf(v.fp, "<FONT color=red>&gt&gt %s &lt&lt</FONT>", html_escape(j.value).c_str());
        else if (!j.value.empty())
            std::fputs(html_escape(j.value).c_str(), v.fp);
        else if (records[i].mandatoryCode == 1)
            std::fputs("<FONT color=red> &gt&gt?&lt&lt </FONT>", v.fp);
        else
            std::fputs("&nbsp", v.fp);
        std::fputs("</TD>\n</TR>\n", v.fp);
    }
}

// Returns how many rows belong to the saveframe, counting blank ones that were not drawn. The
// table is opened at the first such row and left open, so 0 means that nothing was written.
int draw_rows(const SaveframeView& v, int sfId, const std::vector<int>& rows,
              const CifString* viewName) {
    const int displayCode = v.vobj->GetCategoryDisplayCode(v.category);
    std::vector<bool> headed;
    bool allDefaultsSoFar = true;
    int rowInSf = -1;
    for (int row : rows) {
        if (std::atoi(cell_ptr(v.t, v.sfCol, row)) != sfId)
            continue;
        // Position within the saveframe, not the table row. For Sf_ID values 1, 1, 2, 2 and
        // saveframe 2, table rows 2 and 3 get positions 0 and 1.
        ++rowInSf;
        // This pass names no particular row; its codes decide the headings. Its result tells
        // whether a second pass for the individual row is needed.
        const bool perRow = apply_overrides(v.vobj, v.bUtils, v.fobj, v.blockId, v.group, sfId,
                                            v.category, CifViewObj::NO_SAVEFRAME, true);
        ItemRecords records = item_records(&v.cb, v.vobj, v.category);
        const std::vector<int> cols = item_columns(v.t, records);
        if (rowInSf == 0) {
            std::fprintf(v.fp, "<FONT SIZE=5>%s</FONT><TABLE BORDER=1 CELLPADDING=0>\n<TR>\n",
                         viewName != nullptr ? viewName->Text() : v.category);
            // Remembers which items got a heading, so that later rows can fill a column whose item
            // is hidden for them.
            headed.assign(static_cast<std::size_t>(records.size()), false);
            for (int i = 0; i < records.size(); ++i) {
                if (records[i].mandatoryCode == 2)
                    continue;
                headed[static_cast<std::size_t>(i)] = true;
                std::fputs("<TH ALIGN=LEFT VALIGN=MIDDLE><FONT SIZE=2>", v.fp);
                print_table_attribute_name(v.fp, records[i].viewName);
                std::fputs("</FONT></TH>\n", v.fp);
            }
            std::fputs("</TR>\n", v.fp);
        }
        // Comes after the records are built, so their copied codes do not show its effect; the
        // cells below ask the view for the code again.
        if (perRow)
            apply_overrides(v.vobj, v.bUtils, v.fobj, v.blockId, v.group, sfId, v.category, rowInSf,
                            true);
        const bool defaultsRow = only_defaults(v.t, records, cols, v.sfCol, row);
        // Must be worked out before the next line updates the flag. With rows default, default,
        // filled, default, the first three are not excused and the fourth is: leading default rows
        // are still marked, while those after a filled row are not.
        const bool excused = defaultsRow && !allDefaultsSoFar;
        allDefaultsSoFar = allDefaultsSoFar && defaultsRow;
        // The first row of the saveframe is drawn even when blank, so the headings have a line
        // below them. Skipping this late lets blank rows still count in the position and the
        // defaults flag.
        if (displayCode > 0 && rowInSf > 0 && blank_row(v.t, v.vobj, records, cols, v.sfCol, row))
            continue;
        std::fputs("<TR>\n", v.fp);
        for (int i = 0; i < records.size(); ++i) {
            const int code = v.vobj->GetItemMandatoryCode(records[i].item);
            if (code == 2) {
                // An item hidden for this row but present in the heading needs an empty cell to
                // keep the later values under their headings. Without a heading, nothing is
                // written.
                if (static_cast<std::size_t>(i) < headed.size() && headed[static_cast<std::size_t>(i)])
                    std::fputs("<TD ALIGN=LEFT VALIGN=MIDDLE>&nbsp;</TD>\n", v.fp);
                continue;
            }
            std::fputs("<TD ALIGN=LEFT VALIGN=MIDDLE>", v.fp);
            const Judged j = judge(v.cb, v.fobj, v.vobj, v.blockId, records[i].item,
                                   cell_ptr(v.t, cols[static_cast<std::size_t>(i)], row), code, sfId);
            put_message(v.fp, j);
            // An excused row shows refused values without the red marks, though a message from the
            // rules still appears above.
            if (!j.value.empty())
                std::fprintf(v.fp, j.code >= 0 || excused ? "%s" : "<FONT color=red> &gt&gt %s &lt&lt</FONT>",
                             html_escape(j.value).c_str());
            else
                std::fputs(code != 1 || excused ? "&nbsp" : "<FONT color=red> &gt&gt?&lt&lt </FONT>", v.fp);
            std::fputs("</TD>\n", v.fp);
        }
        std::fputs("</TR>\n", v.fp);
    }
    return rowInSf + 1;
}

} // namespace

// The default texts belong to the returned records and are released by free_item_obj_list. Without
// a builder they stay null, which only_defaults reads as having no default. On failure the result
// is null and the count 0.
CIFVIEWOBJITEM* build_item_obj_list(CifBuilder* cb, CifViewObj* vobj, const char* category,
                                    int* nItems) {
    int n = 0;
    CIFVIEWOBJITEM* viewRecords = vobj != nullptr ? vobj->BuildItemObjList(category, &n) : nullptr;
    CIFVIEWOBJITEM* records = c_copy(viewRecords, n);
    if (records == nullptr)
        n = 0;
    for (int i = 0; i < n && cb != nullptr; ++i)
        records[i].defaultValue = cb->GetItemDefaultValue(records[i].item);
    if (nItems != nullptr)
        *nItems = n;
    return records;
}

CIFVIEWOBJITEM* build_item_obj_list_w_table(CifViewObj* vobj, const char* category, int* nItems,
                                            ISTable* t) {
    int n = 0;
    CIFVIEWOBJITEM* viewRecords = vobj != nullptr ? vobj->BuildItemObjListTable(category, &n, t) : nullptr;
    // No dictionary is consulted here, so the default values stay null.
    CIFVIEWOBJITEM* records = c_copy(viewRecords, n);
    const int columns = t != nullptr ? t->GetNumColumns() : 0;
    if (records == nullptr)
        n = 0;
    if (n != columns)
        jeq_log_message(1, "Error in item count k %d  nCols %d", n, columns);
    if (nItems != nullptr)
        *nItems = columns;
    return records;
}

// Releases the default texts and the array; the item and view names in the records are left alone.
// Null defaults are fine, as std::free ignores them.
void free_item_obj_list(CIFVIEWOBJITEM* items, int nItems) {
    if (items == nullptr)
        return;
    for (int i = 0; i < nItems; ++i)
        std::free(items[i].defaultValue);
    std::free(items);
}

ItemRecords item_records(CifBuilder* cb, CifViewObj* vobj, const char* category) {
    int n = 0;
    CIFVIEWOBJITEM* records = build_item_obj_list(cb, vobj, category, &n);
    return ItemRecords(records, n);
}

// Gives one column per item, in item order. With table columns Name and ID, the items "_a.id" and
// "_a.Name" give 1 and 0. Without a table every entry is -1.
std::vector<int> item_columns(ISTable* t, const std::vector<const char*>& items) {
    std::vector<int> cols(items.size(), -1);
    if (t == nullptr)
        return cols;
    std::unique_ptr<ReVarCifArray<CifString>> names(t->GetColumnNames());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const char* dot = std::strchr(items[i], '.');
        const char* column = dot != nullptr ? dot + 1 : items[i];
        for (unsigned c = 0; names && c < names->Length(); ++c)
            if (strcasecmp((*names)[c].Text(), column) == 0) {
                cols[i] = static_cast<int>(c);
                break;
            }
    }
    return cols;
}

std::vector<int> item_columns(ISTable* t, const ItemRecords& records) {
    std::vector<const char*> items;
    items.reserve(static_cast<std::size_t>(records.size()));
    for (int i = 0; i < records.size(); ++i)
        items.push_back(records[i].item);
    // The vector borrows the name pointers from the records, which outlive this call.
    return item_columns(t, items);
}

void print_table_attribute_name(FILE* fp, const char* string) {
    if (string == nullptr || string[0] == '\0')
        return;
    const char* dot = std::strchr(string, '.');
    // A name loses its table part only if it starts with "_": "_a.Title" prints as "Title", while
    // "No. of atoms" stays whole.
    std::fputs(string[0] == '_' && dot != nullptr ? dot + 1 : string, fp);
}

int display_durmessil(CifBuilder& cb, FILE* fp, CifFileObj* fobj, CifViewObj* vobj,
                      const char* blockId, const char* category) {
    return display_category(cb, fp, fobj, vobj, blockId, category,
                            [](FILE* out, const CIFVIEWOBJITEM&, const char* value, Layout) {
                                plain_cell(out, value);
                            });
}

int display_durmessil_w_check(FILE* fp, CifFileObj* fobj, CifViewObj* vobj, CifBuilder& cb,
                              const char* blockId, const char* category) {
    const CheckedCell context{cb, fobj, vobj, blockId};
    return display_category(cb, fp, fobj, vobj, blockId, category,
                            [&context](FILE* out, const CIFVIEWOBJITEM& record, const char* value,
                                       Layout layout) { checked_cell(out, context, record, value, layout); });
}

// Draws the category for one saveframe, as a single row upside down into pairs when vertical,
// otherwise with all its rows. A negative saveFrameToUse asks for a choice, which is handed back
// through it. The result counts the live rows of the whole table, while numPrinted concerns this
// saveframe alone.
int display_view_category_in_saveframe_as_table_w_check(
    FILE* fp, CifFileObj* fobj, CifViewObj* vobj, CifBuilder& cb, QarnUtils* bUtils,
    const char* blockId, const char* group, const char* category, int* saveFramesAlreadySeen,
    int& saveFrameToUse, int& numPrinted, bool vertical) {
    // Set before any return, so the caller does not read an old count when there is no table or no
    // Sf_ID column.
    numPrinted = 0;
    ISTable* t = fobj != nullptr ? fobj->GetTablePtr(blockId, category) : nullptr;
    if (t == nullptr)
        return 0;
    const std::vector<int> rows = live_rows(t);
    const int sfCol = t->GetColumnIndex("Sf_ID");
    if (sfCol < 0) {
        jeq_log_message(1, "There exists no Sf_ID field for category %s.", category);
        std::fprintf(fp,
                     "<table BORDER=1>\n  <TR><TH>%s</TH></TR>\n  <TR><TH>Cannot display table: No "
                     "saveframe ID field for this category</TH></TR>\n</table>\n",
                     category);
        return static_cast<int>(rows.size());
    }
    const SaveframeView view{fp, fobj, vobj, cb, bUtils, blockId, group, category, t, sfCol};
    const CifString* viewName = vobj->GetViewCategory(category);
    if (vertical) {
        int taken = -1;
        for (int row : rows) {
            const int id = std::atoi(cell_ptr(t, sfCol, row));
            // With ids 1, 1, 2, a seen list of {1, -100} and no saveframe given, the third row is
            // taken and saveFrameToUse becomes 2. With a saveframe given, its first row is taken
            // and the seen list is ignored. The list is not extended here.
            if (saveFrameToUse < 0 ? !seen_before(saveFramesAlreadySeen, id) : id == saveFrameToUse) {
                taken = row;
                saveFrameToUse = id;
                break;
            }
        }
        // Has to wait until the saveframe is chosen and to precede draw_vertical, which reads the
        // resulting codes. The view keeps these codes after the call.
        apply_overrides(vobj, bUtils, fobj, blockId, group, saveFrameToUse, category, -1, false);
        if (taken >= 0) {
            numPrinted = 1;
            draw_vertical(view, saveFrameToUse, taken, viewName);
        }
    } else {
        // This layout takes the saveframe of the first live row and does not consult the seen
        // list.
        if (saveFrameToUse < 0 && !rows.empty())
            saveFrameToUse = std::atoi(cell_ptr(t, sfCol, rows[0]));
        numPrinted = draw_rows(view, saveFrameToUse, rows, viewName);
    }
    // Both drawing functions leave their table open, and a positive count means that one was
    // opened, so the end tag matches.
    if (numPrinted > 0)
        std::fputs("</TABLE>\n", fp);
    return static_cast<int>(rows.size());
}
