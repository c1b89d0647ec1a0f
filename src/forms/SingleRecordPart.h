// The single-record layout of a category on a group form: one record per saveframe drawn
// as a two-column table of labels and input widgets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "TableCategoryPart.h"

void make_category_form_part_from_view_t0A(const GroupFormContext& ctx, CategoryPass& pass);

// Appends the record's table and hidden fields to out; values holds one text per item.
void write_category_form_part_t0_S1(std::string& out, const GroupFormContext& ctx, const char* category,
                                    const char* categoryViewName, const char* const* values,
                                    const DisabledMap& disabled, ItemList& items, int categoryNumber,
                                    const ReVarCifArray<CifString>& tieItems,
                                    const ReVarCifArray<CifString>& tieVals, int rowOffset, int sfId,
                                    int& rowsShown, int labelColumn);
