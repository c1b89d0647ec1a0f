// The table layout of a category on a group form and the cell pieces it shares with the
// single-record layout. Cells and their widgets are built in growable strings.
#include "TableCategoryPart.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "CgiAddresses.h"
#include "CifBuilder.h"
#include "CifFileObj.h"
#include "CifString.h"
#include "CifViewObj.h"
#include "CrossTableChecks.h"
#include "DictionaryAnswer.h"
#include "EnumerationTies.h"
#include "FormFieldNames.h"
#include "InputWidgets.h"
#include "ItemIntegrity.h"
#include "LetterCase.h"
#include "QarnUtils.h"
#include "SessionFramecodes.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "WebEscape.h"
#include "WidgetTypes.h"
#include "jeq_misclib.h"

using namespace std::string_view_literals;

namespace {

const char kSource[] = "TableCategoryPart.cpp";

// Extra blank rows a category may ask for in one drawing.
constexpr int kMaxExtraRows = 25;
// The selector offers this many more rows at most.
constexpr int kSelectorMax = 15;


// True for a text such as ",," that holds commas and nothing else. An empty text gives false, so
// the caller tests for that separately before it shows "?".
bool only_commas(const char* text)
{
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text != ',') return false;
    return true;
}

// An empty text counts as blank too, because the search then finds no character at all.
bool only_blanks(const std::string& text)
{
    return text.find_first_not_of(" \t\n") == std::string::npos;
}

// The item names of a list, compared with the tie lists.
bool names_equal(const CifString& a, const char* b) { return std::strcmp(a.Text(), b) == 0; }

// A type's pattern compiled once per process: the items of every category drawn share a
// handful of types, and compiling is far dearer than matching. Null for a pattern that
// does not compile, which judges nothing.
std::shared_ptr<regex_t> compiled_pattern(const char* text)
{
    // Keyed by the pattern's text and kept for the life of the process. There is no lock around
    // it, so it must be used from one thread at a time.
    static std::unordered_map<std::string, std::shared_ptr<regex_t>> compiled;
    // try_emplace first stores a null pointer. A pattern that fails to compile keeps that null, so
    // the next request finds the entry and does not compile it again.
    auto [it, added] = compiled.try_emplace(text);
    if (!added) return it->second;
    // Until regcomp succeeds the unique_ptr owns the bare structure and frees it on failure
    // without regfree. After success the shared pointer's deleter calls regfree first, for the
    // memory regcomp allocated, and then deletes the structure.
    auto pattern = std::make_unique<regex_t>();
    if (regcomp(pattern.get(), text, REG_EXTENDED) == 0)
        it->second = std::shared_ptr<regex_t>(pattern.release(), [](regex_t* r) {
            regfree(r);
            delete r;
        });
    return it->second;
}

} // namespace

// ---- item lists and widget information

ItemList build_item_list(CifViewObj* view, const char* category, ISTable* table)
{
    // The list takes over the array the view returns. A null array forces the count to 0, so loops
    // over items.count do not touch it. With a table at hand the list is built from the table as
    // well as from the view.
    ItemList list;
    CIFVIEWOBJITEM* items = table != nullptr ? view->BuildItemObjListTable(category, &list.count, table)
                                             : view->BuildItemObjList(category, &list.count);
    list.items.reset(items);
    if (items == nullptr) list.count = 0;
    return list;
}

// Copies the view's current codes into the items. The view changes its codes when overrides are
// applied, but the items keep their own copy, so this must follow apply_overrides before the
// items' codes are read. A negative answer leaves the item's earlier code in place.
void refresh_mandatory_codes(CifViewObj* view, ItemList& items)
{
    for (int k = 0; k < items.count; ++k) {
        const int code = view->GetItemMandatoryCode(items.items[k].item);
        // Table columns the view does not name stay hidden.
        if (code >= 0) items.items[k].mandatoryCode = code;
    }
}

// Indexes the dictionary's item names by their lower-case form. try_emplace keeps the first of two
// names that differ only in case. The map's values point into names_, which must therefore live as
// long as the map.
DictionarySpelling::DictionarySpelling(CifBuilder& dict)
{
    uWord n = 0;
    names_ = DictList(dict.GetDictionaryItems(n), n);
    byLowerName_.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] != nullptr) byLowerName_.try_emplace(lower_case(names_[i]), names_[i]);
}

// Gives the dictionary's own spelling of an item written in whatever case, or null when the
// dictionary does not have it. The pointer is good only while this object lives.
const char* DictionarySpelling::Of(const char* item) const
{
    const auto it = byLowerName_.find(lower_case(item));
    return it != byLowerName_.end() ? it->second : nullptr;
}

// Gathers for each item what its input needs: the choices, the type, the pattern and the rules for
// line breaks and cross-table checks. The choices from other tables come first and the
// dictionary's own follow. The result has one entry per item, in the order of the list, and
// callers index it by item number.
std::vector<ItemWidget> item_widgets(CifBuilder& dict, const DictionarySpelling& spelling, CifViewObj& view,
                                     const ItemList& items, const ReVarCifArray<CifString>& tieItems,
                                     const ReVarCifArray<CifString>& tieVals, bool singleRecord)
{
    std::vector<ItemWidget> widgets(static_cast<std::size_t>(items.count));
    unsigned tiePos = 0;
    for (int k = 0; k < items.count; ++k) {
        const char* item = items.items[k].item;
        ItemWidget& w = widgets[static_cast<std::size_t>(k)];
        const char* dictName = spelling.Of(item);
        // An item the dictionary does not know gets type code 1 and neither choices nor a pattern,
        // so it is drawn as a plain input and append_validity passes it over. Only the log level
        // differs between the two layouts.
        if (dictName == nullptr) {
            if (singleRecord)
                jeq_log_message(1, "%s:%d FAILED to get dictionary item: %s\n", kSource, __LINE__, item);
            else
                jeq_log_message(10, "%s:%d FAILED to get dictionary item: %s\n", kSource, __LINE__, item);
            w.typeCode = 1;
            continue;
        }
        uWord nDictCount = 0;
        char** dictList = get_sorted_enumeration_list(&dict, dictName, nDictCount);
        DictList dictChoices(dictList, nDictCount);
        const unsigned nDict = static_cast<unsigned>(dictChoices.size());
        int nTies = 0;
        // tiePos only moves forward, so the ties must be grouped by item and stand in item order.
        // With items A, B, C and ties A, A, C, item A takes two, B takes none and leaves the
        // position alone, and C takes the last.
        while (tiePos < tieItems.Length() && names_equal(tieItems[tiePos], item)) {
            std::string v = tieVals[tiePos].Text();
            // A null or blank value from another table would be an empty line in the list, so it
            // is replaced by the skip choice.
            w.choices.push_back(is_null_value(v) || only_blanks(v) ? SKIP_CHOICE : v);
            ++tiePos;
            ++nTies;
        }
        for (unsigned i = 0; i < nDict; ++i) w.choices.emplace_back(dictChoices[i]);
        // Counts the dictionary's entries alone, although choices holds the ties as well.
        // append_widget reads 0 together with a filled list as a sign that the choices come from
        // ties only.
        w.dictionaryChoices = static_cast<int>(nDict);
        // The pointers are taken only after the last choice is in place, because a growing vector
        // moves its strings and would leave them dangling. For the same reason a copied ItemWidget
        // would still point at the strings of the one it was copied from.
        w.choicePtrs.reserve(w.choices.size());
        for (const std::string& c : w.choices) w.choicePtrs.push_back(c.c_str());
        if (singleRecord && nTies > 0)
            jeq_log_message(1, "%s:%d there are %d ties for this item.\n", kSource, __LINE__, nTies);

        DictText type(dict.GetItemType(dictName));
        w.type = type ? type.get() : "";
        const int formCode = view.GetItemFormCode(item);
        w.typeCode = get_item_type_code(type ? type.get() : nullptr, formCode);
        jeq_log_message(10, singleRecord ? "Item %s enumerates %d type %s type code %d formCode %d"
                                         : "Item %s enumerates %d type %s type code %d FORM code %d",
                        item, static_cast<int>(nDict), w.type.c_str(), w.typeCode, formCode);
        CifString description = humanReadableTypeCode(w.type.c_str());
        w.description = description.Text();
        DictText regex(dict.GetItemRegex(dictName));
        // A missing or empty expression leaves the pattern null, and append_validity then judges
        // nothing.
        if (regex && regex.get()[0] != '\0') w.pattern = compiled_pattern(regex.get());
        // The view knows the item by its own spelling, the dictionary by its own.
        w.lineBreaks = !names_frames(&view, item) &&
                       takes_line_breaks(dict, nullptr, dictName, type ? type.get() : nullptr, formCode);
        w.crossTableRules = cross_table_rules_apply(item);
    }
    return widgets;
}

// Gives one text per item: the default where there is one other than "?", otherwise "?". The texts
// are copied into keeper because the source row is freed here, so the returned pointers are good
// only as long as keeper is.
std::vector<const char*> default_row(CifBuilder& dict, const ItemList& items, RowValues& keeper)
{
    std::vector<const char*> row(static_cast<std::size_t>(items.count), "?");
    char** blank = get_blank_row_with_defaults(&dict, items.items.get(), items.count, items.count);
    if (blank == nullptr) return row;
    for (int k = 0; k < items.count; ++k) {
        if (blank[k] != nullptr && std::strcmp(blank[k], "?") != 0) row[static_cast<std::size_t>(k)] = keeper.Keep(blank[k]);
        // The row and each of its texts are separate allocations and are freed separately. An
        // entry may be null, which free accepts.
        std::free(blank[k]);
    }
    std::free(blank);
    return row;
}

// Sets the view's mandatory codes for a saveframe or for one row of a category. The codes live in
// the shared view, so callers must read them again afterwards, with refresh_mandatory_codes or
// current_codes. Callers take a true result to mean that the codes have to be asked for row by
// row. With a null category the answer is false.
bool apply_overrides(const GroupFormContext& ctx, int sfId, const char* category, int row, bool superset)
{
    // Starts again from the initial codes, so that overrides made for an earlier row or saveframe
    // do not carry over into this one.
    ctx.view->rollbackManCodes(CifViewObj::INITIAL_CHECKPOINT);
    ctx.flags->TempOverrideDestinationFlags(ctx.file, ctx.blockId.c_str());
    if (category == nullptr) {
        ctx.view->ApplyManCodeOverrides(ctx.file, ctx.blockId.c_str(), ctx.groupId.c_str(), sfId);
        return false;
    }
    return ctx.view->ApplyManCodeOverrides(ctx.file, ctx.blockId.c_str(), ctx.groupId.c_str(), sfId,
                                           category, row, superset);
}

// Marks the destination flag items. apply_overrides sets those flags again during the drawing, so
// callers keep a copy of such cells and do not point into the table.
std::vector<bool> items_rewritten_while_drawing(const ItemList& items)
{
    std::vector<bool> rewritten(static_cast<std::size_t>(items.count));
    for (int k = 0; k < items.count; ++k) rewritten[static_cast<std::size_t>(k)] = is_destination_flag_item(items.items[k].item);
    return rewritten;
}

// Asked once per item, so that the row loops put the question about a single cell only to items
// that have entries at all.
std::vector<bool> items_with_editable_entries(QarnUtils* flags, const ItemList& items)
{
    std::vector<bool> lockable(static_cast<std::size_t>(items.count));
    for (int k = 0; k < items.count; ++k) lockable[static_cast<std::size_t>(k)] = flags->HasEditableEntries(items.items[k].item);
    return lockable;
}

// ---- cell pieces

const char* column_of(const char* itemName)
{
    // "_Contact_person.EMail_address" gives "EMail_address", and a name without a dot is returned
    // whole. The result points into the argument and lives no longer than it.
    const char* dot = std::strchr(itemName, '.');
    return dot != nullptr ? dot + 1 : itemName;
}

// An empty reason means the cell can be edited. The static empty string lets the function return a
// reference also when the map has no entry. A reference to a found reason is good only while the
// map keeps that entry.
const CifString& reason_at(const DisabledMap& disabled, int row, int col)
{
    static const CifString kEditable("");
    if (disabled.empty()) return kEditable;
    auto it = disabled.find(CellCoords{row, col});
    return it != disabled.end() ? it->second : kEditable;
}

void write_no_saveframe_id_box(const char* category)
{
    // The box goes straight to stdout and takes the place of the category: both preparations
    // return right after it without drawing a table.
    jeq_log_message(1, "There exists no Sf_ID field for category %s.", category);
    std::printf("<table BORDER=1>\n  <TR><TH>%s</TH></TR>\n  <TR><TH>Cannot display table: No saveframe ID field for "
                "this category</TH></TR>\n</table>\n",
                category);
    std::fflush(stdout);
}

namespace {

void append_int(std::string& out, int n)
{
    // The longest 32-bit number, -2147483648, has 11 characters, so the buffer is large enough and
    // the conversion needs no error check.
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
}


} // namespace

CellNames::CellNames(int table, int nItems)
{
    // "_C<k>_T<t>" of every item, made once; a row adds only its own number.
    itemParts.reserve(static_cast<std::size_t>(nItems));
    for (int k = 0; k < nItems; ++k) {
        std::string part = "_C";
        append_int(part, k);
        part += "_T";
        append_int(part, table);
        itemParts.push_back(std::move(part));
    }
}

// Must be called before Of for each new row. Row 12 gives the row part ALT_R12, and the row number
// "12" is the same text without its first five characters.
void CellNames::StartRow(int row)
{
    rowPart.assign("ALT_R", 5);
    append_int(rowPart, row);
    rowNumber.assign(rowPart, 5, std::string::npos);
}

// Joins the current row part with the prepared part of item k: row 12, item 3 and table 4 give
// ALT_R12_C3_T4. k must be below the number of prepared parts.
CellName CellNames::Of(int k) const
{
    // The names encode_group_param_name gives, written without a formatting call: the
    // form has one per cell and two per hidden value.
    CellName n;
    const std::string& item = itemParts[static_cast<std::size_t>(k)];
    // One byte is held back for the terminator. If the buffer is too short only the item part is
    // cut, since the row part, at most 16 characters, is copied in full by the first memcpy.
    const std::size_t length = std::min(rowPart.size() + item.size(), sizeof n.text - 1);
    std::memcpy(n.text, rowPart.data(), rowPart.size());
    std::memcpy(n.text + rowPart.size(), item.data(), length - rowPart.size());
    n.text[length] = '\0';
    n.length = length;
    return n;
}

// For a single name. It prepares no items and adds the one part for col, which is why that part is
// then fetched at index 0. The table writer keeps one CellNames for all its rows and so avoids
// building the parts again for each cell.
CellName make_cell_name(int table, int row, int col)
{
    CellNames names(table, 0);
    std::string part = "_C";
    append_int(part, col);
    part += "_T";
    append_int(part, table);
    names.itemParts.push_back(std::move(part));
    names.StartRow(row);
    return names.Of(0);
}

// Gives the help icon with a link that opens the item's help in a popup 500 wide and height high.
// small selects the variant in a smaller font that the table header uses.
std::string item_help_link(const char* itemName, int height, bool small)
{
    // Every value inside the script URL is percent-encoded, which also keeps it inside
    // its single-quoted script string and its attribute.
    std::string url = cgi_address("fennory") + "?ufid=" +
                      url_encode(VELK_UNIQUE_ID) + "&context=" + url_encode(VELK_APPL_CONTEXT) +
                      "&archdir=" + url_encode(VELK_ARCHIVE_DIRECTORY) + "&expmeth=" +
                      url_encode(QOX_EXP_METHOD) + "&itemid=" + url_encode(itemName);
    const char* icon = "<img src='/qarn-velk/icons/help_ball.png' alt='help' border=0>";
    if (small)
        return " <A HREF=\"javascript:explainWindow( 500, " + std::to_string(height) + ", '" + url +
               "', 'Help');\"\n    title=\"Click for popup help\" ><font size=2>" + icon + "</font></A>\n";
    return "  <A HREF=\"javascript:explainWindow( 500, " + std::to_string(height) + ", '" + url +
           "', 'Help');\"\n     title=\"Click for popup help\" >" + icon + "</A>\n";
}

void append_mark_script(std::string& out, std::string_view pName)
{
    // Each piece closes the call that the text before it opened, and all but the last open the
    // next one, so pName goes in before each of the four pieces. Adding a style means adding a
    // piece of the same shape.
    static const char* const kLines[] = {
        "').style.backgroundColor = '#ff9999';\n  document.getElementById('td_",
        "').style.borderColor = '#ff0000';\n  document.getElementById('td_",
        "').style.marginTop = '5px;';\n  document.getElementById('td_",
        "').style.marginBottom = '5px';\n</script>\n",
    };
    // The script runs as soon as the browser reads it, so it must come after the opening tag of
    // the cell whose id is td_ plus this name. The callers append it inside that cell.
    out += "\n<script type=text/Javascript>\n  document.getElementById('td_";
    for (const char* line : kLines) {
        out += pName;
        out += line;
    }
}

// Appends a mark and a message when the value does not fit the item's pattern, and nothing when it
// fits. Null values and items without a pattern are passed over: whether a value is required at
// all is judged by append_mandatory.
void append_validity(std::string& out, const ItemWidget& w, const char* value, std::string_view pName,
                     const char* noMatch, const char* partial)
{
    if (!w.pattern || is_null_value(value)) return;
    bool matched = false; // of the first line that fails: whether the pattern matched in it at all
    const bool fits = each_line_fits(value, w.lineBreaks, [&](const char* line) {
        regmatch_t match{};
        matched = regexec(w.pattern.get(), line, 1, &match, 0) == 0;
        // regexec also finds a match in the middle of a line, so the match must start at 0 and end
        // at the terminator. With the pattern [0-9]+ the line "12" fits, "12a" matches only up to
        // the a and gets the partial message, and "abc" gets the other one. For the type "text" a
        // match anywhere in the line is enough.
        const bool whole = matched && match.rm_so == 0 && line[match.rm_eo] == '\0';
        return matched && (whole || w.type == "text");
    });
    if (fits) return;
    // matched still holds the outcome for the failing line and picks the wording; the type's
    // readable description completes the sentence.
    CifString message((std::string(matched ? partial : noMatch) + w.description).c_str());
    underscores_to_spaces(message);
    out += "<img src=\"";
    out += VELK_HOME_PATH;
    out += "icons/item_not_filled.gif\" alt=\"*\"><b>";
    out += message.Text();
    out += "</b>\n";
    append_mark_script(out, pName);
}

namespace {

void append_filled_mark(std::string& out, bool filled)
{
    out += "<img src=\"";
    out += VELK_HOME_PATH;
    out += filled ? "icons/item_filled.gif\" alt=\"{ok}\">" : "icons/item_not_filled.gif\" alt=\"*\">";
}

} // namespace

// Shows whether a mandatory item is filled. Without cross-table rules, or with a null value, the
// value alone decides. Otherwise the checks decide on the mark, and a message they leave is shown
// and the cell coloured.
void append_mandatory(std::string& out, const GroupFormContext& ctx, const ItemWidget& w, const char* itemName,
                      const char* value, int sfId, std::string_view pName)
{
    // Only the items with cross-table rules need the checks (and a message to fill).
    if (!w.crossTableRules || is_null_value(value)) {
        append_filled_mark(out, !is_null_value(value));
        return;
    }
    CifString message("");
    // The check runs while the mark is being appended and fills message on the way, so message can
    // be tested only after this call.
    append_filled_mark(out, additional_ad_hoc_qarn_checks(ctx.file, ctx.view, ctx.blockId.c_str(), itemName, value,
                                                          sfId, &message, false));
    if (message.Length() > 0) {
        out += "<b>";
        out += message.Text();
        out += "</b>\n";
        append_mark_script(out, pName);
    }
}

// Gives the event attributes for the contact's e-mail field and an empty string for other items,
// which callers turn into a null pointer. The form row is written into the script calls, so it
// must be the row number used in the field's name.
std::string contact_handler(const char* itemName, int formRow)
{
    if (strcasecmp(itemName, "_Contact_person.EMail_address") != 0) return "";
    const std::string row = std::to_string(formRow);
    return "isDirty=\"F\" \n\tonkeypress='maybeBecomeDirty(arguments[0],this);'\n\toninput='certainlyBecomeDirty(this);'"
           "\n\tonpaste='certainlyBecomeDirty(this);'\n\tonblur=\"getContactIfDirty( this, " +
           row + " );\"\tonchange=\"getContactIfDirty( this, " + row + " );\"";
}

// These names are compared with regard to case, unlike the e-mail item in contact_handler.
// destination_flag_text uses the same two names, and the two functions must stay in step.
bool is_destination_flag_item(const char* itemName)
{
    return std::strcmp(itemName, "_Entry_interview.QOX_deposition") == 0 ||
           std::strcmp(itemName, "_Entry_interview.QARN_deposition") == 0;
}

// For the two flag items the stored value is ignored and the flag store's answer is given as yes
// or no. For other items the argument itself comes back, so the result lives only as long as value
// does.
const char* destination_flag_text(QarnUtils* flags, const char* itemName, const char* value)
{
    if (std::strcmp(itemName, "_Entry_interview.QOX_deposition") == 0)
        return flags->GetActualQOXFlag() ? "yes" : "no";
    if (std::strcmp(itemName, "_Entry_interview.QARN_deposition") == 0)
        return flags->GetActualQARNFlag() ? "yes" : "no";
    return value;
}

static bool is_view_mode_item(const char* itemName)
{
    return std::strcmp(itemName, "_Entry_interview.View_mode") == 0;
}

// Picks one of three forms: a plain input, a text input with a list beside it, or a list that
// follows the item's allowAlternateCode. The type code is a parameter of its own, separate from
// w.typeCode, because append_hidden_cell passes 8 together with an empty widget.
void append_widget(std::string& out, const ItemWidget& w, const CIFVIEWOBJITEM& item, const char* value,
                   const CellName& name, const CifString& reason, bool labelFlg, const char* adHoc, int typeCode)
{
    const bool viewMode = is_view_mode_item(item.item);
    // An item whose choices all come from other tables (enumeration ties) has no list of
    // its own: it is a text field with the tie list beside it, so that a stored value that
    // is not among today's choices stays as it is.
    if (typeCode == 8 || w.choices.empty())
        write_input_item_value(out, name.name(), value, typeCode, reason, nullptr, 0, name.alt(), labelFlg, false,
                               adHoc, viewMode);
    else if (w.dictionaryChoices == 0)
        write_input_item_value(out, name.name(), value, typeCode, reason, w.choicePtrs.data(),
                               static_cast<int>(w.choicePtrs.size()), name.alt(), labelFlg, false, adHoc, viewMode);
    else
        write_input_enum_item_value(out, value, name.name(), typeCode, reason, name.alt(), w.choicePtrs.data(),
                                    static_cast<int>(w.choicePtrs.size()), item.allowAlternateCode, labelFlg,
                                    false, adHoc, viewMode);
}

// Appends an invisible element that ties an item and form row to the names of its field. The id is
// the item name, an underscore and the row, for example _Contact_person.EMail_address_2, and the
// two attributes carry the field's name and alternative name.
void append_hidden_div(std::string& out, std::string_view itemName, std::string_view formRow, const CellName& name)
{
    using namespace std::string_view_literals;
    append_pieces(out, {"\n<div id='"sv, itemName, "_"sv, formRow, "' style='display:none' MyPName='"sv,
                        name.name_view(), "' MyPNameAlt='"sv, name.alt_view(), "'>(hidden-data)</div>\n"sv});
}

// Posts a value without showing it, together with the same hidden element that a drawn input has.
// The view mode item does not get the plain hidden field but goes through append_widget, which
// tells the input writer that it is the view mode.
void append_hidden_cell(std::string& out, const CIFVIEWOBJITEM& item, const char* value, std::string_view formRow,
                        const CellName& name, bool labelFlg)
{
    append_hidden_div(out, item.item, formRow, name);
    if (!is_view_mode_item(item.item)) {
        append_hidden_field(out, name.name(), value);
        return;
    }
    // The empty widget has no choices, and type code 8 leads append_widget to its first branch, so
    // the list pointers are not needed.
    static const ItemWidget kHidden{};
    const CifString noReason("");
    append_widget(out, kHidden, item, value, name, noReason, labelFlg, nullptr, 8);
}

// ---- the cell table


int HtmlCells::ColumnIndex(const std::string& name) const
{
    // A linear search that returns the first column of that name. The table writer asks once per
    // item and remembers the answer, so that it does not search again for each row.
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return static_cast<int>(i);
    return -1;
}

void HtmlCells::Append(int row, const std::string& column, const std::string& text)
{
    const int col = ColumnIndex(column);
    // Text for an unknown column or row is dropped without notice. The header code relies on this:
    // its second loop also appends for items that were given no column.
    if (col < 0 || row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
    rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] += text;
}

// Widens the rows already there as well, so that each row has a cell for the new column. This can
// move the cells, so pointers to them must be fetched again afterwards.
void add_col_and_pad(HtmlCells& cells, const std::string& name)
{
    cells.columns.push_back(name);
    for (auto& row : cells.rows) row.emplace_back();
}

// The new row gets one empty cell per column known so far. Adding a row can move the earlier ones,
// so a pointer into them does not survive this call.
void add_row_and_pad(HtmlCells& cells) { cells.rows.emplace_back(cells.columns.size()); }

void put_cells_row(std::string& out, const std::vector<std::string>& row)
{
    out += "\n<tr>\n";
    for (const std::string& cell : row) out += cell;
    out += "\n</tr>\n";
}

// Writes the text to the page and, when there is a cache file, to that too. The text is emptied
// afterwards, so the caller can go on appending to the same string without sending a part twice.
void emit_drawing(const GroupFormContext& ctx, std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (ctx.cache != nullptr) std::fwrite(text.data(), 1, text.size(), ctx.cache);
    text.clear();
}

void write_html_cells(std::string& out, const HtmlCells& cells, bool invert)
{
    if (!invert) {
        for (const auto& row : cells.rows) put_cells_row(out, row);
        return;
    }
    // Writes column by column, so the header, which is row 0 of the cells, becomes the label at
    // the left and each record becomes a column. The size test passes over rows that are shorter
    // than the header.
    for (std::size_t col = 0; col < cells.columns.size(); ++col) {
        out += "\n<tr>\n";
        for (const auto& row : cells.rows)
            if (col < row.size()) out += row[col];
        out += "\n</tr>\n";
    }
}

// The anchor is written for all saveframes so that links to it work, while the visible heading
// with the escaped name appears only when the group is replicable.
void write_group_instance_title_bar(FILE* out, bool replicable, const char* sfName, int sfId)
{
    std::fprintf(out, "<A NAME='SF_%d'></A>\n", sfId);
    if (!replicable) return;
    std::fputs("<DIV class=\"saveframe_header\">\n", out);
    std::fprintf(out, "&nbsp;&nbsp;&nbsp;&nbsp;%s\n", html_escape(sfName).c_str());
    std::fputs("</DIV>\n", out);
}

// ---- the writer

namespace {

// The current mandatory codes of the items.
std::vector<int> current_codes(CifViewObj* view, const ItemList& items)
{
    // Reads the codes as the last apply_overrides left them. They go into a separate list and not
    // into the items, because the items' own codes shape the header, which has to stay the same
    // for all rows.
    std::vector<int> codes(static_cast<std::size_t>(items.count));
    for (int k = 0; k < items.count; ++k) codes[static_cast<std::size_t>(k)] = view->GetItemMandatoryCode(items.items[k].item);
    return codes;
}

// Tells whether a row holds something beyond what a fresh row would show. Null values, hidden
// cells, values equal to the default and items of type code 10 or 17 do not count. If the default
// is "no", a row with nothing but that "no" has no entries, and its mandatory cells are then not
// marked unless it is the first row.
bool row_has_entries(const char* const* row, const std::vector<const char*>& defaults,
                     const std::vector<int>& codes, const std::vector<ItemWidget>& widgets)
{
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (is_null_value(row[k]) || codes[k] == 2) continue;
        if (k < defaults.size() && std::strcmp(row[k], defaults[k]) == 0) continue;
        if (widgets[k].typeCode == 10 || widgets[k].typeCode == 17) continue;
        return true;
    }
    return false;
}

// The number written with at least `width` digits, zeros in front (as "%0<width>d" does
// for numbers from 0).
void append_padded(std::string& out, int n, int width)
{
    // Width 3 turns 7 into 007 and leaves 1234 as it is, since the width is a minimum and does not
    // cut.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const int length = static_cast<int>(end - digits);
    if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
    out.append(digits, static_cast<std::size_t>(length));
}

// The delete box that starts every form row.
void append_delete_box(std::string& out, int categoryNumber, int formRow)
{
    // The name carries the category in at least three digits and the form row in at least four:
    // category 3 and row 12 give del_003_0012. The row is the form row with its offset, the same
    // number as in the row's field names.
    out += "<td class='category_cell_deletebox'><nobr><input type=checkbox name='del_"sv;
    append_padded(out, categoryNumber, 3);
    out += '_';
    append_padded(out, formRow, 4);
    out += "' value='del'>clear</nobr></td>\n"sv;
}

// The selector for more rows of the category in this pass's saveframe.
void write_extra_rows_selector(std::string& out, const TableDrawing& d, const char* category, std::size_t nColumns)
{
    // The saveframe number goes into each option's value, so that one field tells both where and
    // how many: "5 3" asks for three rows in saveframe 5. The anchor has the form number,
    // underscore, category, as make_category_form_part_from_view_t0A prints it.
    const std::string sf = std::to_string(d.sfId);
    out += "<tr><td class='category_cell_additional_rows' colspan=" + std::to_string(nColumns) + ">\n";
    out += std::string("If you need additional ") + (d.flipped ? "columns" : "rows") + " of input,\n";
    out += "select how many:\n\n";
    // Every pass draws a selector for its own saveframe, and only the one the depositor
    // changes may post: it takes its field name when it is changed, so the form posts the
    // category's field once, with the chosen saveframe and count. It also names the anchor
    // of its category to return to after the save.
    out += "<select onchange='javascript:this.name=\"" + d.selectorName +
           "\"; this.form.elements[\"AnchorPoint\"].value=\"" + sf + "_" + category + "\"; this.form.submit()'>\n";
    for (int n = 0; n <= kSelectorMax; ++n) {
        const std::string k = std::to_string(n);
        out += "        <option label='" + k + "' value='" + sf + " " + k + "'>" + k + "</option>\n";
    }
    out += "</select>\n";
    out += "<font size=4 color=\"#900000\"><INPUT NAME=SUBMIT TYPE=SUBMIT VALUE=\"Save Changes\" "
           "style='display:none'></font>\n";
    out += "</td></tr>\n";
}

} // namespace

// Draws the rows of d in two runs over the same data: first the visible table, then hidden fields
// for the cells without an input. Rows that are not flipped are emitted one by one as they are
// finished. Flipped rows are collected in a cell table first, because its first output line
// already needs a cell of each record.
void write_category_form_part_t6_S1(std::string& out, const GroupFormContext& ctx, const char* category,
                                    const char* categoryViewName, ItemList& items, TableDrawing& d,
                                    int categoryNumber, int rowOffset, int& rowsShown)
{
    jeq_log_message(10, "write_category_form_part_t6_S1 - entering");
    rowsShown = 0;
    // The defaults are kept in d.values and are used here only to tell an entered value from a
    // preset one.
    const std::vector<const char*> defaults = default_row(*ctx.dict, items, d.values);
    const std::vector<ItemWidget> widgets = item_widgets(*ctx.dict, *ctx.spelling, *ctx.view, items, d.tieItems, d.tieVals, false);
    const int nItems = items.count;
    const int nRows = static_cast<int>(d.values.size());

    const bool categoryHidden = ctx.view->GetCategoryMandatoryCode(category) == 2;
    // Counts the visible items; a hidden category ends the loop at once and leaves 0. The whole
    // drawing is then skipped and only the hidden fields are written.
    int nVisible = 0;
    for (int k = 0; k < nItems && !categoryHidden; ++k)
        if (items.items[k].mandatoryCode != 2) ++nVisible;

    // What each item needs on every row, found once for the category.
    struct ItemFacts {
        std::string_view name;        // the item name
        int column = -1;              // its column in the cell table, -1 when the header has none
        bool contactEmail = false;
        bool destinationFlag = false;
    };
    std::vector<ItemFacts> facts(static_cast<std::size_t>(nItems));
    for (int k = 0; k < nItems; ++k) {
        ItemFacts& f = facts[static_cast<std::size_t>(k)];
        // A view of the item list's own text, so items must stay unchanged while facts is in use.
        f.name = items.items[k].item;
        f.contactEmail = strcasecmp(items.items[k].item, "_Contact_person.EMail_address") == 0;
        f.destinationFlag = is_destination_flag_item(items.items[k].item);
    }

    // These are the codes the caller's last overrides left in the view. They hold for all rows
    // unless perRowOverrides is set, in which case they are read again for each row.
    std::vector<int> codes = current_codes(ctx.view, items);
    bool perRowAtStart = false;
    HtmlCells cells;
    CellNames names(categoryNumber, nItems);
    // A cell of an item without a header column is still drawn (its widget takes its tab
    // index) but shown nowhere.
    std::string dropped;
    if (nVisible > 0) {
        for (int r = 0; r < nRows; ++r) {
            jeq_log_message(10, "starting row %d", r);
            // The header is built on the first row but before that row's own overrides, from the
            // codes held by the items. The columns are therefore the same for all rows, and a cell
            // hidden on one row only gets a blank in its place.
            if (r == 0) {
                out += std::string("<a name='tbl_begin_") + category + "'>\n";
                out += "<table class='category_table'>";
                // The title spans two columns for each visible item and one for the delete box:
                // three visible items give 7.
                out += "<tr><th class='category_cell_toplabel' colspan=" + std::to_string(2 * nVisible + 1) + ">" +
                       categoryViewName + "</th></tr>";
                add_row_and_pad(cells);
                // The delete box must be the first column added, because the row loop writes it to
                // cell 0.
                add_col_and_pad(cells, "check_to_del");
                cells.Append(0, "check_to_del",
                             std::string("<td class='category_cell_deletebox_label'>check to ") +
                                 (d.flipped ? "clear column" : "<br>clear row") + "</td>");
                // This loop leaves the label cell open, and the next one appends the help link and
                // closes it, so the two belong together and must run in this order.
                for (int k = 0; k < nItems; ++k) {
                    const CIFVIEWOBJITEM& it = items.items[k];
                    if (it.mandatoryCode != 0 && it.mandatoryCode != 1) continue;
                    add_col_and_pad(cells, it.item);
                    cells.Append(0, it.item,
                                 std::string(it.mandatoryCode == 0 ? "<td class='category_cell_nonmandatory_label'>"
                                                                   : "<td class='category_cell_mandatory_label'>") +
                                     (d.flipped ? "<nobr>" : "") + get_table_attribute_name(it.viewName) + "\n");
                }
                for (int k = 0; k < nItems; ++k) {
                    const CIFVIEWOBJITEM& it = items.items[k];
                    if (it.mandatoryCode == 2) continue;
                    jeq_log_message(10, "VELK_ARCHIVE_DIRECTORY %s", VELK_ARCHIVE_DIRECTORY);
                    jeq_log_message(10, "item %d is %s", k, it.item);
                    jeq_log_message(10, "item %d is %s", k, it.viewName);
                    cells.Append(0, it.item,
                                 "<p class='category_img_help_example'>\n" + item_help_link(it.item, 200, true) +
                                     "</p>\n" + (d.flipped ? "</nobr>\n" : "") + "</td>\n");
                }
                // Only now are all columns in place, so the positions found here stay right for
                // the rest of the drawing.
                for (int k = 0; k < nItems; ++k) facts[static_cast<std::size_t>(k)].column = cells.ColumnIndex(items.items[k].item);
            }
            if (d.perRowOverrides) {
                // Has to run before row_has_entries and the cell loop, since both read the codes
                // of this row. The first row's answer is kept for the hidden fields further down.
                const bool r0 = apply_overrides(ctx, d.sfId, category, r, false);
                if (r == 0) perRowAtStart = r0;
                codes = current_codes(ctx.view, items);
            }
            const char* const* row = d.values.Row(r);
            const bool entered = row_has_entries(row, defaults, codes, widgets);
            // Numbers go on from the rows that earlier passes used: with an offset of 4 the second
            // row here is form row 5. Field names, delete box and hidden fields all use this
            // number.
            const int formRow = r + rowOffset;
            names.StartRow(formRow);
            // Each drawn cell names its item in a comment ahead of the row.
            for (int k = 0; k < nItems; ++k) {
                if (codes[static_cast<std::size_t>(k)] == 2) continue;
                append_pieces(out, {"\n<!--"sv, facts[static_cast<std::size_t>(k)].name, "-->"sv});
            }
            std::vector<std::string>* cellRow = nullptr;
            if (d.flipped) {
                add_row_and_pad(cells);
                // Fetched again for each row, because adding the next row may move the earlier
                // ones.
                cellRow = &cells.rows.back();
            } else {
                // Rows as they are: each row goes out as soon as it is complete.
                if (r == 0) put_cells_row(out, cells.rows[0]);
                out += "\n<tr>\n";
            }
            for (int k = 0; k < nItems; ++k) {
                const CIFVIEWOBJITEM& it = items.items[k];
                const ItemWidget& w = widgets[static_cast<std::size_t>(k)];
                const ItemFacts& f = facts[static_cast<std::size_t>(k)];
                const int code = codes[static_cast<std::size_t>(k)];
                jeq_log_message(10, "value at row %d col %d  is %s", r, k, row[k]);
                const CellName name = names.Of(k);
                if (k == 0) append_delete_box(cellRow != nullptr ? (*cellRow)[0] : out, categoryNumber, formRow);
                std::string* cell = &dropped;
                // A row that is not flipped is written straight to out, which works because the
                // columns were added in item order. A flipped row goes to the cell at the item's
                // column.
                if (f.column >= 0)
                    cell = cellRow != nullptr ? &(*cellRow)[static_cast<std::size_t>(f.column)] : &out;
                // Emptied for each item, so that the text of undrawn cells does not pile up.
                dropped.clear();
                // Hidden on this row only: the blank cell keeps the following ones under their own
                // labels, and the value is posted by the hidden fields below.
                if (code == 2) {
                    append_pieces(*cell, {"\n<td class='category_cell_input_field'>&nbsp;<!-- "sv, f.name,
                                          " - not shown on this row--></td>\n"sv});
                    continue;
                }
                append_pieces(*cell, {"<td class='category_cell_input_field' id='td_"sv, name.name_view(), "'><nobr>"sv});
                const char* value = row[k];
                // Replaced before the checks, so that the marks judge the text the depositor sees.
                if (f.destinationFlag) value = destination_flag_text(ctx.flags, it.item, value);
                const CifString& reason = reason_at(d.disabled, r, k);
                if (reason.Length() == 0) {
                    const std::string handler = f.contactEmail ? contact_handler(it.item, formRow) : std::string();
                    append_hidden_div(*cell, f.name, names.rowNumber, name);
                    append_widget(*cell, w, it, value, name, reason, k == d.labelColumn,
                                  handler.empty() ? nullptr : handler.c_str(), w.typeCode);
                } else {
                    *cell += "<strong>";
                    html_escape_append(*cell, value);
                    *cell += "</strong> ";
                    *cell += reason.Text();
                }
                jeq_log_message(10, "typeCondition %s ", w.type.c_str());
                append_validity(*cell, w, value, name.name_view(), "Invalid input, should be ",
                                "Invalid input, should be ");
                // A later row without entries is left unmarked, so that blank spare rows do not
                // ask to be filled. The first row is marked even when it is empty.
                if (code == 1 && (entered || r == 0)) append_mandatory(*cell, ctx, w, it.item, value, d.sfId, name.name_view());
                *cell += "</nobr></td>"sv;
            }
            ++rowsShown;
            if (!d.flipped) {
                out += "\n</tr>\n";
                emit_drawing(ctx, out);
            }
        }
        // In the flipped layout nothing of the rows has been written yet, so the whole table goes
        // out here.
        if (d.flipped) write_html_cells(out, cells, true);
        // Both conditions are needed. The warning table for several single records leaves
        // withGroupViewName off, so it offers no further rows.
        if (!d.selectorName.empty() && d.withGroupViewName) write_extra_rows_selector(out, d, category, cells.columns.size());
        out += "</table>";
    }

    // Hidden fields post the stored values of hidden and disabled cells back unchanged. A
    // category with nothing visible still uses up its form rows, so that the next pass
    // numbers its fields after these.
    for (int r = 0; r < nRows; ++r) {
        // The drawing may have left the view at the codes of its last row, so row 0 is asked again
        // here. Later rows are asked only when row 0 answered that the codes depend on the row;
        // otherwise its codes serve them all.
        if (r == 0 || perRowAtStart) {
            const bool result = apply_overrides(ctx, d.sfId, category, r, false);
            if (r == 0) perRowAtStart = result;
            codes = current_codes(ctx.view, items);
        }
        const char* const* row = d.values.Row(r);
        names.StartRow(r + rowOffset);
        for (int k = 0; k < nItems; ++k) {
            const CIFVIEWOBJITEM& it = items.items[k];
            // Passes over a cell that was drawn with an input, which posts its own value. What
            // remains are cells hidden by their code, disabled cells and, when nothing is visible,
            // all cells of the row.
            if (nVisible > 0 && codes[static_cast<std::size_t>(k)] != 2 &&
                (d.disabled.empty() || d.disabled.count(CellCoords{r, k}) == 0))
                continue;
            const char* value = row[k];
            if (facts[static_cast<std::size_t>(k)].destinationFlag) value = destination_flag_text(ctx.flags, it.item, value);
            append_hidden_cell(out, it, value, names.rowNumber, names.Of(k), k == d.labelColumn);
        }
        emit_drawing(ctx, out);
    }
    // The loop that counts the drawn rows did not run in this case, so the count is set here.
    if (nVisible == 0) rowsShown = nRows;
    jeq_log_message(10, "write_category_form_t6_S1 - leaving");
}

// ---- the preparation

void make_category_form_part_from_view_t6b(const GroupFormContext& ctx, CategoryPass& pass)
{
    // Prepares the rows of one category for one saveframe: it reads the table's matching rows,
    // adds blank ones, settles the mandatory codes and choices, and hands everything to
    // write_category_form_part_t6_S1. The count starts at 0 so that the early return for a missing
    // Sf_ID column reports no rows used.
    pass.rowsShown = 0;
    const char* category = pass.category.c_str();
    const int initialRows = ctx.view->GetCategoryInitialRows(category);
    jeq_log_message(10, "make_category_form_from_view_t6b: Entering");
    ISTable* table = ctx.file->GetTablePtr(ctx.blockId.c_str(), category);
    ItemList items = build_item_list(ctx.view, category, table);
    jeq_log_message(10, "make_category_form_from_view_t6b: Item list %s has %d items", category, items.count);

    TableDrawing d;
    d.values = RowValues(items.count);
    d.sfId = pass.sfId;
    d.flipped = pass.flipped;
    d.selectorName = std::string("iExtra_") + category;
    int sfPos = -1;
    // One set of default texts, owned by d.values, is shared by all the blank rows added below.
    std::vector<const char*> blank = default_row(*ctx.dict, items, d.values);
    const char* sfText = d.values.Keep(std::to_string(pass.sfId));
    // A missing table is no reason to stop here, unlike in the single-record layout: the form then
    // starts with blank rows built from the view's items.
    if (table != nullptr) {
        const int sfCol = table->GetColumnIndex("Sf_ID");
        if (sfCol < 0) {
            write_no_saveframe_id_box(category);
            return;
        }
        // The item that names frames gets the label check in any category of the group (a
        // spectrometer's name, in the list after the spectrometers' own frame).
        for (int k = 0; k < items.count; ++k)
            if (names_frames(ctx.view, items.items[k].item)) d.labelColumn = k;
        // One slot per item: the column of the table that holds it, -1 for none.
        std::vector<int> columnOf(static_cast<std::size_t>(items.count));
        for (int k = 0; k < items.count; ++k) {
            columnOf[static_cast<std::size_t>(k)] = column_no_case(table, column_of(items.items[k].item));
            if (columnOf[static_cast<std::size_t>(k)] == sfCol) sfPos = k;
        }
        jeq_log_message(10, "Found existing table %s with %d rows and %d columns", category, table->GetNumRows(),
                        table->GetNumColumns());
        const int nCols = table->GetNumColumns();
        const std::vector<bool> lockable = items_with_editable_entries(ctx.flags, items);
        const std::vector<bool> rewritten = items_rewritten_while_drawing(items);
        const std::vector<int> rows = live_rows(table);
        // Room for every row the saveframe may hold and the extra ones: the values never move.
        d.values.Reserve(static_cast<int>(rows.size()) + std::max(kMaxExtraRows, initialRows));
        for (int j : rows) {
            // A text that does not start with a number is read as 0, so such a row belongs to no
            // saveframe with a number above 0.
            if (std::atoi(cell_ptr(table, sfCol, j)) != pass.sfId) continue;
            // With a test column set, a row counts only if something is filled in from that column
            // on. If the test column is 2, a row with values in columns 0 and 1 alone is left out.
            // A negative number, or one past the last column, turns the test off.
            if (pass.blankTestColumn >= 0 && pass.blankTestColumn < nCols) {
                bool blankRow = true;
                for (int c = pass.blankTestColumn; c < nCols && blankRow; ++c) {
                    const char* v = cell_ptr(table, c, j);
                    blankRow = is_null_value(v);
                }
                if (blankRow) continue;
            }
            const int r = d.values.size();
            d.values.AddRow();
            const char** row = d.values.Row(r);
            for (int k = 0; k < items.count; ++k) {
                const char* cell = cell_ptr(table, columnOf[static_cast<std::size_t>(k)], j);
                // Tested first, so that the saveframe number is shown in one form and is not
                // subject to the lock question below.
                if (k == sfPos) {
                    row[k] = sfText;
                } else if (*cell == '\0' || only_commas(cell)) {
                    row[k] = "?";
                } else {
                    // Cells whose text may change during the drawing are copied. The others are
                    // pointed to in the table, which must stay as it is until the writer is done.
                    row[k] = rewritten[static_cast<std::size_t>(k)] ? d.values.Keep(cell) : cell;
                    if (lockable[static_cast<std::size_t>(k)]) {
                        CifString reason("");
                        // The question is put by table row j and the answer filed under drawn row
                        // r. The two differ as soon as a row of another saveframe or a blank one
                        // has been passed over.
                        if (!ctx.flags->GetEditable(items.items[k].item, j, reason)) d.disabled[CellCoords{r, k}] = reason;
                    }
                }
            }
        }
        const int taken = static_cast<int>(d.values.size());
        // The number the depositor asked for is held between 0 and 25 first, and the category's
        // minimum is applied after that: a request for 30 becomes 25, and two stored rows with a
        // minimum of 5 and a request for 1 give 3. The minimum can exceed the cap, which is why
        // the reservation above takes the larger of the two.
        int extra = ctx.flags->GetNumExtraIterationsFor(category, pass.sfId);
        if (extra < 0) extra = 0;
        if (extra > kMaxExtraRows) extra = kMaxExtraRows;
        if (taken + extra < initialRows) extra = initialRows - taken;
        for (int n = 0; n < extra; ++n) {
            jeq_log_message(10, "Adding blank row %d", n);
            d.values.AddRow(blank);
            // A blank row gets the saveframe number at once, so that what is typed into it is
            // posted as part of this saveframe.
            if (sfPos >= 0) d.values.Row(d.values.size() - 1)[sfPos] = sfText;
        }
        jeq_log_message(10, "nRows is %d", static_cast<int>(d.values.size()));
    } else {
        // There is no table column to compare with, so the item is recognized by its name. The
        // first match ends the search.
        for (int k = 0; k < items.count && sfPos < 0; ++k)
            if (std::strstr(items.items[k].item, "Sf_ID") != nullptr) sfPos = k;
        // At least one row is drawn, so that a category without a table can still be filled in.
        const int nRows = initialRows > 1 ? initialRows : 1;
        jeq_log_message(10, "Creating table %s with %d rows and %d columns", category, nRows, items.count);
        for (int n = 0; n < nRows; ++n) {
            d.values.AddRow(blank);
            if (sfPos >= 0) d.values.Row(d.values.size() - 1)[sfPos] = sfText;
        }
    }

    // Asked for the category as a whole, not for a particular row. The answer tells the writer
    // whether to apply the overrides again for each row, and the codes set here are the ones the
    // header is built from, so the refresh must come right after.
    d.perRowOverrides = apply_overrides(ctx, pass.sfId, category, CifViewObj::NO_SAVEFRAME, true);
    refresh_mandatory_codes(ctx.view, items);

    if (pass.firstOfPass) {
        std::string name;
        if (d.labelColumn >= 0 && !d.values.empty()) name = d.values.At(0, d.labelColumn);
        if (name.empty() || name[0] == '?') name = "[unlabled]";
        write_group_instance_title_bar(stdout, ctx.replicable, name.c_str(), pass.sfId);
    }

    // The view answers in one shared slot; the name is copied before the next question.
    CifString* viewName = ctx.view->GetViewCategory(category);
    const std::string categoryViewName = viewName != nullptr ? viewName->Text() : category;
    jeq_log_message(10, "Creating table %s from view name %s", category, categoryViewName.c_str());
    // Has to come before the writer, which builds the lists of choices from these ties in the same
    // item order.
    fill_enum_tie_info(ctx.view, ctx.file, ctx.blockId.c_str(), d.tieItems, d.tieVals, ctx.groupId.c_str(),
                       category, items.items.get(), items.count);

    // The drawing goes to the page and, the same bytes, to the cached copy of the form.
    std::string html;
    write_category_form_part_t6_S1(html, ctx, category, categoryViewName.c_str(), items, d, pass.categoryNumber,
                                   pass.rowOffset, pass.rowsShown);
    // The writer has already emitted the rows it finished, so this sends only what is still in the
    // string.
    emit_drawing(ctx, html);
    std::fflush(stdout);
    jeq_log_message(10, "Before cache section ");
}
