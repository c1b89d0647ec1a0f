// The table layout of one category on a group form: the rows of the pass's saveframe as
// input cells under a header of labels, blank rows, delete boxes, validity marks and the
// selector for more rows; also the pieces the single-record layout shares with it.
#pragma once

#include <regex.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CifString.h"
#include "DictionaryAnswer.h"
#include "ReVarCifArray.h"

class CifBuilder;
class CifFileObj;
class CifViewObj;
class QarnUtils;
class ISTable;
struct CIFVIEWOBJITEM;

// A cell of the drawn rows: the form row among the rows drawn for the saveframe, from 0,
// and the item position.
struct CellCoords {
    int row;
    int col;
};
struct CellCoords_STL_Lessthan {
    bool operator()(const CellCoords& a, const CellCoords& b) const
    {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    }
};
// Cells that may not be edited, with the reason shown in their place.
using DisabledMap = std::map<CellCoords, CifString, CellCoords_STL_Lessthan>;

// The dictionary's spelling of item names, which the view may write in another case: the
// dictionary's names are fetched once for the whole form, not once per category.
class DictionarySpelling {
public:
    explicit DictionarySpelling(CifBuilder& dict);
    // The first dictionary name equal to item without regard to case; null for none.
    const char* Of(const char* item) const;

private:
    DictList names_;
    std::unordered_map<std::string, const char*> byLowerName_;
};

// What every category part of one group form reads: the open objects of the request and
// the identity of the group. The cache is the reduced copy of the form (may be null).
struct GroupFormContext {
    CifViewObj* view = nullptr;
    CifBuilder* dict = nullptr;
    CifFileObj* file = nullptr;
    QarnUtils* flags = nullptr;
    const DictionarySpelling* spelling = nullptr;
    FILE* cache = nullptr;
    std::string blockId;
    std::string groupId;
    std::string groupViewName;
    std::string ufid;
    bool replicable = false;
};

// One category drawn in one pass. Every category of a pass draws the same saveframe, so
// the page decides sfId before the first part runs.
struct CategoryPass {
    std::string category;
    int categoryNumber = 0;  // position in the group: the table number of the field names
    int sfId = 0;            // the pass's saveframe
    int rowOffset = 0;       // form rows the category drew in earlier passes
    bool firstOfPass = false;
    bool flipped = false;    // items as rows, the stored rows as columns
    int blankTestColumn = -1;
    int rowsShown = 0;       // out: form rows drawn, hidden ones included
};

// The item list of a category as the view gives it for a table (view items first, then
// the table's other columns), released with delete[].
struct ItemList {
    std::unique_ptr<CIFVIEWOBJITEM[]> items;
    int count = 0;
};
ItemList build_item_list(CifViewObj* view, const char* category, ISTable* table);
// The items' mandatory codes as the view holds them now (after overrides).
void refresh_mandatory_codes(CifViewObj* view, ItemList& items);

// Per item of a drawing: choices (ties first, then the dictionary's), widget type,
// pattern and the view's label and codes.
struct ItemWidget {
    std::vector<std::string> choices;
    std::vector<const char*> choicePtrs; // the same choices, as the widget writers take them
    int dictionaryChoices = 0;        // how many of the choices the dictionary gives
    int typeCode = 1;
    std::string type;                 // dictionary type code, "" when unknown
    std::string description;          // readable description of the type
    std::shared_ptr<regex_t> pattern; // compiled once per process; null without one
    bool lineBreaks = false;          // the pattern judges each line (ItemIntegrity.h)
    bool crossTableRules = false;     // a given value is also checked against other tables
};

// The values of the form rows, one text per item, row after row. The texts are the
// table's own cells or fixed texts; the values keep their own copies only of the saveframe
// id, the defaults and the cells that are rewritten while the form is drawn.
class RowValues {
public:
    explicit RowValues(int nItems = 0) : nItems_(static_cast<std::size_t>(nItems)) {}
    int size() const { return nItems_ == 0 ? 0 : static_cast<int>(texts_.size() / nItems_); }
    bool empty() const { return texts_.empty(); }
    // A new row; its entries are null until set.
    void AddRow() { texts_.resize(texts_.size() + nItems_, nullptr); }
    void AddRow(const std::vector<const char*>& row) { texts_.insert(texts_.end(), row.begin(), row.end()); }
    const char** Row(int r) { return texts_.data() + static_cast<std::size_t>(r) * nItems_; }
    const char* const* Row(int r) const { return texts_.data() + static_cast<std::size_t>(r) * nItems_; }
    const char* At(int r, int k) const { return Row(r)[k]; }
    // Keeps a text for the life of the values and gives its address.
    const char* Keep(std::string text) { return kept_.emplace_back(std::move(text)).c_str(); }
    void Reserve(int rows) { texts_.reserve(static_cast<std::size_t>(rows) * nItems_); }

private:
    std::size_t nItems_;
    std::vector<const char*> texts_;
    std::deque<std::string> kept_;
};

// What the table writer draws: the values of each form row, one entry per item.
struct TableDrawing {
    RowValues values;
    DisabledMap disabled;
    ReVarCifArray<CifString> tieItems;
    ReVarCifArray<CifString> tieVals;
    std::string selectorName; // "" draws no selector for more rows
    bool withGroupViewName = true;
    int labelColumn = -1;     // item position of the saveframe name, -1 for none
    int sfId = 0;
    bool flipped = false;
    bool perRowOverrides = false;
};

void make_category_form_part_from_view_t6b(const GroupFormContext& ctx, CategoryPass& pass);

// Draws the rows into out, which goes to the page and the cached copy (emit_drawing) as
// rows are completed; the caller emits what is left.
void write_category_form_part_t6_S1(std::string& out, const GroupFormContext& ctx, const char* category,
                                    const char* categoryViewName, ItemList& items,
                                    TableDrawing& drawing, int categoryNumber, int rowOffset,
                                    int& rowsShown);

// The cell table of a drawing: named columns of HTML text; row 0 holds the header.
struct HtmlCells {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    int ColumnIndex(const std::string& name) const;
    // Appends to a cell; a column the header did not create takes nothing.
    void Append(int row, const std::string& column, const std::string& text);
};
void write_html_cells(std::string& out, const HtmlCells& cells, bool invert);
void put_cells_row(std::string& out, const std::vector<std::string>& row);

// Writes text to the page and to the cached copy of the form, and empties it.
void emit_drawing(const GroupFormContext& ctx, std::string& text);
void add_col_and_pad(HtmlCells& cells, const std::string& name);
void add_row_and_pad(HtmlCells& cells);

void write_group_instance_title_bar(FILE* out, bool replicable, const char* sfName, int sfId);

// ---- pieces shared with the single-record layout

// The widget information of every item of the list; consumes the tie entries in order.
std::vector<ItemWidget> item_widgets(CifBuilder& dict, const DictionarySpelling& spelling, CifViewObj& view,
                                     const ItemList& items,
                                     const ReVarCifArray<CifString>& tieItems,
                                     const ReVarCifArray<CifString>& tieVals, bool singleRecord);

// The field names of a cell: "ALT_R<row>_C<col>_T<table>" and, without its first three
// characters, the cell's own name (what encode_group_param_name gives).
struct CellName {
    char text[64];
    std::size_t length = 0;
    const char* alt() const { return text; }
    const char* name() const { return text + 3; }
    std::string_view alt_view() const { return {text, length}; }
    std::string_view name_view() const { return {text + 3, length - 3}; }
};
CellName make_cell_name(int table, int row, int col);
// The names of the cells of one category, row by row: the item parts are made once.
struct CellNames {
    CellNames(int table, int nItems);
    void StartRow(int row);
    CellName Of(int item) const;
    std::vector<std::string> itemParts; // "_C<k>_T<t>"
    std::string rowPart;                // "ALT_R<row>"
    std::string rowNumber;              // "<row>"
};

// The pop-up help link of an item (the item-description program), arguments encoded.
std::string item_help_link(const char* itemName, int height, bool small);

// The validity mark of a value that its type's pattern rejects (line by line where the item
// takes line breaks); nothing when it passes.
void append_validity(std::string& out, const ItemWidget& w, const char* value, std::string_view pName,
                     const char* noMatch, const char* partial);

// The filled / not-filled mark of a mandatory value, with the cross-table message.
void append_mandatory(std::string& out, const GroupFormContext& ctx, const ItemWidget& w, const char* itemName,
                      const char* value, int sfId, std::string_view pName);

// The script that paints a cell red.
void append_mark_script(std::string& out, std::string_view pName);

// One widget of a cell.
void append_widget(std::string& out, const ItemWidget& w, const CIFVIEWOBJITEM& item, const char* value,
                   const CellName& name, const CifString& reason, bool labelFlg, const char* adHoc, int typeCode);

// The column an item names: the part after the first ".", or the whole name.
const char* column_of(const char* itemName);

// The reason a cell may not be edited, "" for an editable one.
const CifString& reason_at(const DisabledMap& disabled, int row, int col);

// A category table without the column Sf_ID cannot be drawn: the box that says so.
void write_no_saveframe_id_box(const char* category);

// The contact handler text of the contact e-mail item for a form row, else "".
std::string contact_handler(const char* itemName, int formRow);

// The stored value of the destination-flag items comes from the flag store.
bool is_destination_flag_item(const char* itemName);
const char* destination_flag_text(QarnUtils* flags, const char* itemName, const char* value);

// The hidden div that carries a cell's names for the page's scripts.
void append_hidden_div(std::string& out, std::string_view itemName, std::string_view formRow, const CellName& name);

// The hidden div and hidden field that post a stored value back unchanged.
void append_hidden_cell(std::string& out, const CIFVIEWOBJITEM& item, const char* value, std::string_view formRow,
                        const CellName& name, bool labelFlg);

// A dictionary default row for the item list, one entry per item, kept by the values.
std::vector<const char*> default_row(CifBuilder& dict, const ItemList& items, RowValues& keeper);

// Whether a value counts as given: not empty, "?" or ".".
bool is_given(const char* value);

// Per item, whether the flag store records the editability of any of its cells: only those
// items are asked about each cell.
std::vector<bool> items_with_editable_entries(QarnUtils* flags, const ItemList& items);

// Per item, whether its cells are rewritten while the form is drawn (the destination flags
// the overrides set again and again): the values keep copies of those, not the cells.
std::vector<bool> items_rewritten_while_drawing(const ItemList& items);

// Rolls the view's codes back and applies the destination answers and the overrides for
// the saveframe (and a category and row when given); the override result.
bool apply_overrides(const GroupFormContext& ctx, int sfId, const char* category, int row,
                     bool superset);
