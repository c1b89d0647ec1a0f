// The category list of a session's left frame (category-list.html, a tree of the data
// groups with completeness ticks and links to the group forms), the despaced element ids
// it shares with the group form, and two older category lists.
#pragma once

#include "CifString.h"
#include "ReVarCifArray.h"

class CifBuilder;
class CifFileObj;
class CifViewObj;
class QarnUtils;

// The style of every entry of the list.
inline constexpr const char* li_style_stuff = "margin-left: 1em; padding-left:0em;";

// A group counts as complete from this value on; the completeness is held in single
// precision, and compared in single precision so that 0.9999 itself counts.
inline constexpr float GROUP_COMPLETE = 0.9999f;

// A copy with every blank, tab and newline turned into "_".
CifString despacify(CifString inString);

// Writes HT_SERVER_ROOT + fname. Changes the view's codes and the in-memory destination
// answers; writes no table.
void mk_group_frame_from_view_obj(CifBuilder& cb, CifFileObj* fobj, char* fname, char* ufid,
                                  CifViewObj* vobj, QarnUtils* bUtils);

// The ids of the viewable categories of every group, in table order (new list).
ReVarCifArray<CifString>* mk_category_list_from_view_obj(CifViewObj* vobj);

// The older, table-shaped list of all viewable categories.
void mk_category_frame_from_view_obj(char* fname, char* ufid, CifViewObj* vobj);
