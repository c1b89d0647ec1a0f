// The single-record layout of a category: the record of the pass's saveframe, and the
// warning and table of all records when a saveframe holds several where one is expected.
#include "SingleRecordPart.h"

#include <cstdlib>
#include <cstring>

#include "CifFileObj.h"
#include "CifViewObj.h"
#include "EnumerationTies.h"
#include "InputWidgets.h"
#include "QarnUtils.h"
#include "SessionFramecodes.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "jeq_misclib.h"

namespace {

const char kSource[] = "SingleRecordPart.cpp";
// make_category_form_part_from_view_t0A saves the view's mandatory codes under this name and later
// rolls back to it, so both calls must pass the same text.
const char kCheckpoint[] = "t0_free_tags_checkpoint";


} // namespace

// Builds the page text in two steps: first the visible table, then hidden fields for the cells
// that are hidden or disabled, so that their stored values are posted too. values must hold
// items.count texts in item order. rowsShown ends as 1 whether or not something was visible,
// because one record takes one form row.
void write_category_form_part_t0_S1(std::string& out, const GroupFormContext& ctx, const char* category,
                                    const char* categoryViewName, const char* const* values,
                                    const DisabledMap& disabled, ItemList& items, int categoryNumber,
                                    const ReVarCifArray<CifString>& tieItems,
                                    const ReVarCifArray<CifString>& tieVals, int rowOffset, int sfId,
                                    int& rowsShown, int labelColumn)
{
    // item_widgets walks the tie lists in the order of the items, so tieItems must have been
    // filled from this same list.
    const std::vector<ItemWidget> widgets = item_widgets(*ctx.dict, *ctx.spelling, *ctx.view, items, tieItems, tieVals, true);
    rowsShown = 0;
    // Code 2 means hidden. On the category it outranks the items' own codes: with the category at
    // 2, an item with code 1 is still not drawn.
    const bool categoryHidden = ctx.view->GetCategoryMandatoryCode(category) == 2;
    // The flags are worked out once and used by both loops below, so the drawing and the hidden
    // fields agree on which cells are visible.
    std::vector<bool> visible(static_cast<std::size_t>(items.count));
    bool anyVisible = false;
    for (int k = 0; k < items.count; ++k) {
        visible[static_cast<std::size_t>(k)] = !categoryHidden && items.items[k].mandatoryCode != 2;
        anyVisible = anyVisible || visible[static_cast<std::size_t>(k)];
    }

    std::string& page = out;
    if (anyVisible) {
        page += std::string("<a name='tbl_begin_") + category + "'>\n";
        page += "<table class='category_table'>\n";
        page += std::string("<tr><th class='category_cell_toplabel' colspan=5>") + categoryViewName + "</th></tr>\n";
        for (int k = 0; k < items.count; ++k) {
            if (!visible[static_cast<std::size_t>(k)]) continue;
            const CIFVIEWOBJITEM& it = items.items[k];
            const ItemWidget& w = widgets[static_cast<std::size_t>(k)];
            page += "<tr>\n";
            page += it.mandatoryCode == 1 ? "<td class='category_cell_mandatory_label'>\n"
                                          : "<td class='category_cell_nonmandatory_label'>\n";
            page += get_table_attribute_name(it.viewName);
            page += "<p class='category_img_help_example'>\n" + item_help_link(it.item, 250, false) + "</p>\n</td>\n";

            // The hidden loop below makes the name from the same three numbers, so a cell keeps
            // its field name whether it is drawn or hidden. Category 3, row 2 and item 4 give the
            // text ALT_R2_C4_T3.
            const CellName name = make_cell_name(categoryNumber, rowOffset, k);
            const std::string handler = contact_handler(it.item, rowOffset);
            page += "<td class='category_cell_input_field' id='td_";
            page += name.name_view();
            page += "'><nobr>";
            // For the two destination flag items the text comes from the flag store and not from
            // the table. The validity and mandatory marks further down judge this replaced text,
            // so it must be settled first.
            const char* value = destination_flag_text(ctx.flags, it.item, values[k]);
            // There is only one record, so its reasons are filed under row 0, the drawn row number
            // the caller used when it filled the map.
            const CifString& reason = reason_at(disabled, 0, k);
            page += std::string("\n<!--") + it.item + "-->";
            if (reason.Length() > 0) {
                page += "<strong>";
                html_escape_append(page, value);
                page += "</strong> ";
                page += reason.Text();
            } else {
                append_hidden_div(page, it.item, std::to_string(rowOffset), name);
                append_widget(page, w, it, value, name, reason, k == labelColumn,
                              handler.empty() ? nullptr : handler.c_str(), w.typeCode);
            }
            // The wording with the comma is for a line in which the pattern matches nowhere, the
            // one with the colon for a line that matches only in part.
            append_validity(page, w, value, name.name_view(), "Invalid input, should be ", "Invalid input: should be ");
            if (it.mandatoryCode == 1) {
                jeq_log_message(10, "%s:%d :The value is [%s]", kSource, __LINE__, value);
                append_mandatory(page, ctx, w, it.item, value, sfId, name.name_view());
            }
            page += "</nobr></td></tr>";
        }
        page += "</table>";
        ++rowsShown;
    }
    // Hidden and disabled cells post their stored values back; a record with nothing
    // visible still uses up its form row, so that the next pass numbers its fields after it.
    for (int k = 0; k < items.count; ++k) {
        const CIFVIEWOBJITEM& it = items.items[k];
        // A visible cell that is not disabled already has its input, and a hidden field here would
        // post a second value under the same name.
        if (visible[static_cast<std::size_t>(k)] && disabled.count(CellCoords{0, k}) == 0) continue;
        const char* value = destination_flag_text(ctx.flags, it.item, values[k]);
        append_hidden_cell(page, it, value, std::to_string(rowOffset), make_cell_name(categoryNumber, rowOffset, k),
                           k == labelColumn);
    }
    if (!anyVisible) rowsShown = 1;
}

// Collects the records whose Sf_ID equals pass.sfId and then takes one of three ways: no record
// draws no table, one record goes to write_category_form_part_t0_S1, and several go with a warning
// to the table writer write_category_form_part_t6_S1. On an early return pass.rowsShown stays 0,
// so the pass has used no form row.
void make_category_form_part_from_view_t0A(const GroupFormContext& ctx, CategoryPass& pass)
{
    pass.rowsShown = 0;
    const char* category = pass.category.c_str();
    jeq_log_message(10, "make_category_form_part_from_view_t0: Entering");
    ISTable* table = ctx.file->GetTablePtr(ctx.blockId.c_str(), category);
    if (table == nullptr) {
        jeq_log_message(1, "make_category_form_from_view_t0: missing table for category %s", category);
        return;
    }
    ItemList items = build_item_list(ctx.view, category, table);
    jeq_log_message(10, "make_category_form_from_view_t0: Item list %s has %d items", category, items.count);
    ctx.view->checkpointManCodes(kCheckpoint);

    const int sfCol = table->GetColumnIndex("Sf_ID");
    if (sfCol < 0) {
        write_no_saveframe_id_box(category);
        return;
    }
    // Stays -1 unless this is the first category of the pass. There is no break in the search, so
    // the last item that names frames wins.
    int labelColumn = -1;
    if (pass.firstOfPass)
        for (int k = 0; k < items.count; ++k)
            if (names_frames(ctx.view, items.items[k].item)) labelColumn = k;

    // The column of each item is looked up once here, because the row loop below needs it for
    // every cell. sfPos remembers which item stands for the Sf_ID column.
    std::vector<int> columnOf(static_cast<std::size_t>(items.count));
    int sfPos = -1;
    for (int k = 0; k < items.count; ++k) {
        columnOf[static_cast<std::size_t>(k)] = column_no_case(table, column_of(items.items[k].item));
        if (columnOf[static_cast<std::size_t>(k)] == sfCol) sfPos = k;
    }

    TableDrawing d;
    d.values = RowValues(items.count);
    d.sfId = pass.sfId;
    // Only the table writer reads these two settings. With several records, each record becomes a
    // column beside the labels, and withGroupViewName at false keeps the selector for more rows
    // out of the warning table.
    d.flipped = true;
    d.withGroupViewName = false;
    d.labelColumn = labelColumn;
    // Kept in d.values because the rows store bare pointers: one copy serves all records and lives
    // as long as the drawing.
    const char* sfText = d.values.Keep(std::to_string(pass.sfId));
    const std::vector<bool> lockable = items_with_editable_entries(ctx.flags, items);
    // The overrides below set the destination flags again: those cells are copied.
    const std::vector<bool> rewritten = items_rewritten_while_drawing(items);
    for (int j : live_rows(table)) {
        // atoi reads a text that does not start with a number as 0, so such a row matches only a
        // pass whose sfId is 0.
        if (std::atoi(cell_ptr(table, sfCol, j)) != pass.sfId) continue;
        const int r = d.values.size();
        d.values.AddRow();
        const char** row = d.values.Row(r);
        for (int k = 0; k < items.count; ++k) {
            const char* cell = cell_ptr(table, columnOf[static_cast<std::size_t>(k)], j);
            jeq_log_message(10, "Fetching column %d index %d length %d", k, columnOf[static_cast<std::size_t>(k)],
                            static_cast<int>(std::strlen(cell)));
            // An empty cell is shown as the null value "?". The jump also passes over the lock
            // question below, so only cells with a stored text can be disabled.
            if (*cell == '\0') {
                row[k] = k == sfPos ? sfText : "?";
                continue;
            }
            // Apart from the kept copies, the row points straight at the table's own text, so the
            // table must not change until the drawing is done.
            row[k] = k == sfPos ? sfText : rewritten[static_cast<std::size_t>(k)] ? d.values.Keep(cell) : cell;
            if (lockable[static_cast<std::size_t>(k)]) {
                CifString reason("");
                // The flag store is asked by table row j, but the reason is filed under drawn row
                // r. If table row 7 is the first match, its reasons are found at row 0.
                if (!ctx.flags->GetEditable(items.items[k].item, j, reason)) d.disabled[CellCoords{r, k}] = reason;
            }
        }
    }

    // The order matters: the rollback returns the codes to the checkpoint, apply_overrides sets
    // those of this saveframe in the view, and refresh_mandatory_codes copies them into the items.
    // A rollback after the overrides would discard them.
    ctx.view->rollbackManCodes(kCheckpoint);
    apply_overrides(ctx, pass.sfId, nullptr, 0, false);
    refresh_mandatory_codes(ctx.view, items);

    // A table without any row holds no saveframe to head: like a missing table, it gets
    // no title bar.
    if (pass.firstOfPass && !live_rows(table).empty()) {
        std::string name;
        if (labelColumn >= 0 && !d.values.empty()) name = d.values.At(0, labelColumn);
        // An empty name, or one that starts with "?", counts as unnamed and gets the placeholder.
        if (name.empty() || name[0] == '?') name = "[unlabled]";
        write_group_instance_title_bar(stdout, ctx.replicable, name.c_str(), pass.sfId);
    }
    // This return comes after the title bar, so a saveframe without a record in this category
    // still gets its heading as long as the table has rows.
    if (d.values.empty()) return;

    // The view answers in one shared slot; the name is copied before the next question.
    CifString* viewName = ctx.view->GetViewCategory(category);
    const std::string viewNameCopy = viewName != nullptr ? viewName->Text() : category;
    const char* categoryViewName = viewNameCopy.c_str();
    if (d.values.size() > 1) {
        // Several records where one is expected: every one is shown so that the extra
        // ones can be deleted; a stored value outside a list stays selectable.
        for (int k = 0; k < items.count; ++k)
            if (items.items[k].allowAlternateCode == 0) items.items[k].allowAlternateCode = 4;
        jeq_log_message(10, "Creating table %s form view name %s", category, categoryViewName);
        // The ties must be filled before the writer runs, which turns them into the choices of the
        // input widgets.
        fill_enum_tie_info(ctx.view, ctx.file, ctx.blockId.c_str(), d.tieItems, d.tieVals, ctx.groupId.c_str(),
                           category, items.items.get(), items.count);
        std::printf("%s\n", "<font color='#803030'><strong>");
        std::printf("WARNING:  Normally a typical deposition should contain just one\nvalue per field in the following "
                    "<tt>%s</tt> table rather than multiple\nrows of values.\n",
                    categoryViewName);
        std::printf("%s\n", "</strong></font>");
        std::fputs("But, in this deposition there exists multiple sets of data\nfor this table with the same ID.  There "
                   "are a few ways that this is known to be\npossible, most of which involve having incorrect ID "
                   "fields in an uploaded file.\nNOTE: If you have not uploaded any files and you see this error, "
                   "please contact us and lets us know, as it may be an indication of some type of error on our "
                   "part.\n",
                   stdout);
        std::fputs("The conflict should be corrected by manually deleting the\nextra row or rows so there is only one "
                   "row remaining.\nThe reason this is not done automatically is that there is no safe\nway for "
                   "software to guess which of the sets of data is the one that\nyou wish to keep.\n",
                   stdout);
        std::printf("<A NAME='%d_%s'></A>\n", pass.sfId, category);
        // The warning and the anchor above are printed straight to stdout while the table is built
        // in this string, so the string must be emitted after them to stand below them on the
        // page.
        std::string html;
        write_category_form_part_t6_S1(html, ctx, category, categoryViewName, items, d, pass.categoryNumber,
                                       pass.rowOffset, pass.rowsShown);
        emit_drawing(ctx, html);
        jeq_log_message(10, "make_category_form_from_view_t0: cleanup ...");
        return;
    }

    jeq_log_message(10, "Creating table %s form using view name %s", category, categoryViewName);
    // As in the branch for several records, the ties have to be ready before the widgets are
    // built.
    fill_enum_tie_info(ctx.view, ctx.file, ctx.blockId.c_str(), d.tieItems, d.tieVals, ctx.groupId.c_str(), category,
                       items.items.get(), items.count);
    std::printf("<A NAME='%d_%s'></A>\n", pass.sfId, category);
    jeq_log_message(10, "Writing frame data now...");
    std::string html;
    write_category_form_part_t0_S1(html, ctx, category, categoryViewName, d.values.Row(0), d.disabled, items,
                                   pass.categoryNumber, d.tieItems, d.tieVals, pass.rowOffset, pass.sfId,
                                   pass.rowsShown, labelColumn);
    // The page and the cached copy of the form get the same drawing.
    emit_drawing(ctx, html);
}
