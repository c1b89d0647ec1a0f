// The input controls of a group form: for one cell (one item of one row of one category)
// the HTML of its text field, text area, check box, yes/no pair, hidden field, choice
// list or radio list, with the hidden list of choices other tables offer for it.
//
// Every value that comes from the entry, an upload or the request is written escaped for
// its place (HTML text and attributes; single-quoted script strings of the handlers), and
// no tag carries the same attribute twice: handlers that meet on one tag are joined into
// one attribute. Field names, the caller's extra attribute text and fixed markup are
// written as they are.
//
// Each writer appends to a string (a cell of a table layout) or writes to a stream (the
// page); both give the same bytes.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "CifString.h"

// Appends the pieces with one growth of the string: a form has tens of thousands of cells,
// each written from a dozen pieces.
inline void append_pieces(std::string& out, std::initializer_list<std::string_view> pieces)
{
    std::size_t n = 0;
    for (std::string_view p : pieces) n += p.size();
    const std::size_t at = out.size();
    out.resize(at + n);
    char* to = out.data() + at;
    for (std::string_view p : pieces) {
        if (!p.empty()) std::memcpy(to, p.data(), p.size());
        to += p.size();
    }
}

// Field widths of the form (text area columns and rows, one-line fields by kind).
inline constexpr int TEXT_WIDTH_TEXT = 25;
inline constexpr int TEXT_HEIGHT_TEXT = 3;
inline constexpr int TEXT_WIDTH_UNKNOWN = 6;
inline constexpr int TEXT_WIDTH_CODE = 6;
inline constexpr int TEXT_WIDTH_INT = 6;
inline constexpr int TEXT_WIDTH_DATE = 10;
inline constexpr int TEXT_WIDTH_TIME = 16;

// A choice that stands in for an empty tie value: kept in place, never shown.
inline constexpr const char* SKIP_CHOICE = "__SKIPME__";

// An item without a dictionary enumeration. With choices (tie values) and a type other
// than 8 the visible control is named pNameAlt and a hidden list of the choices pName.
// A non-empty disabled reason disables the control; adHocAttrText (null allowed) goes
// inside the tags; labelFlg marks the item naming the saveframe; isViewModeHack the
// view-mode item (adds its handler and the previous-entry question). verticalLayout has
// no effect. A value with a line break in an item drawn on one line gets a text area, so
// that saving the form keeps the break.
void write_input_item_value(std::string& out, const char* pName, const char* value, int typeCode,
                            const CifString& disabledReason, const char* const* choices,
                            int nChoices, const char* pNameAlt, bool labelFlg,
                            bool verticalLayout, const char* adHocAttrText, bool isViewModeHack);
void write_input_item_value(FILE* stream, const char* pName, const char* value, int typeCode,
                            const CifString& disabledReason, const char* const* choices,
                            int nChoices, const char* pNameAlt, bool labelFlg,
                            bool verticalLayout, const char* adHocAttrText, bool isViewModeHack);

// The hidden field that posts a stored value back unchanged (the widget of type 8 without
// choices): the value as a one-line field shows it, escaped.
void append_hidden_field(std::string& out, const char* pName, const char* value);

// An item with a dictionary enumeration: a choice list (radio buttons for type 10), a
// check box (11) or a yes/no pair (17); allowAlternate (the view's alternate code) adds a
// free-text twin named pNameAlt (1), several choices (2), several choices plus free text
// (3), or offers a stored value outside the choices first (4). A list without free text
// (0, 2) keeps a stored value outside its choices as one more selected entry, marked as
// not one of the current choices; stored values keep their line breaks. labelFlg and
// verticalLayout have no effect.
void write_input_enum_item_value(std::string& out, const char* value, const char* pName,
                                 int typeCode, const CifString& disabledReason,
                                 const char* pNameAlt, const char* const* choices, int nChoices,
                                 int allowAlternate, bool labelFlg, bool verticalLayout,
                                 const char* adHocAttrText, bool isViewModeHack);
void write_input_enum_item_value(FILE* stream, const char* value, const char* pName,
                                 int typeCode, const CifString& disabledReason,
                                 const char* pNameAlt, const char* const* choices, int nChoices,
                                 int allowAlternate, bool labelFlg, bool verticalLayout,
                                 const char* adHocAttrText, bool isViewModeHack);

// The hidden list named `name` of the choices (the one equal to value selected, else the
// empty "?" entry), working as a pair with the text field textName; only the bracketing
// comments when there are no choices.
void show_enumeration_tie_choices(std::string& out, const char* const* choices, int nChoices,
                                  const char* name, const char* value, const char* textName);
void show_enumeration_tie_choices(FILE* stream, const char* const* choices, int nChoices,
                                  const char* name, const char* value, const char* textName);

// The pieces of a comma-separated list in order, empty pieces skipped; none for a null
// or empty list.
std::vector<std::string> comma_list_to_array(const char* list);

// A value made fit for a one-line field: "?" for null, empty or "?"; otherwise a line
// break becomes a blank and other control characters except the tab are dropped (the
// writers escape what is left).
std::string filter_form_chars_1(const char* value);

// The label shown for an item: a view name holding a blank whole, otherwise the part
// after its first "." (the whole name without one).
std::string get_table_attribute_name(const char* viewName);

// Every "_" of s becomes a blank.
void underscores_to_spaces(CifString& s);

// The next tab index of the process: 1001, 1002, ... in the order tags are written (the
// name is not consulted).
int tabIndexFromName(const char* name);
