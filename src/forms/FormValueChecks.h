// What the form reader asks of each posted row and value: where a view item's values go
// in the stored table, whether a posted row holds anything entered, and the check of one
// value against the dictionary, written as findings into the diagnostics page.
#pragma once

#include <cstdio>
#include <vector>

#include <string>

#include "CifString.h"
#include "ClosedLists.h"
#include "DictionaryAnswer.h"
#include "ReVarCifArray.h"

class CifBuilder;
class CifViewObj;
class ISTable;
struct CIFVIEWOBJITEM;

// Marks a view item that names no column of the table: its posted values go nowhere.
inline constexpr int NO_TABLE_COLUMN = -1;

// Slot k (k < number of view items) holds the table column of view item k, or
// NO_TABLE_COLUMN; then, in table order, the table's columns that no view item names, so
// that slot i belongs to posted column i. Empty when there is no usable table or list, or
// no view item names a column. Names compare exactly.
std::vector<int> xGetItemColumnIndices(ISTable* table, const ReVarCifArray<CifString>* viewItemNames);

// 1 when the posted row (cells up to a null pointer) holds an entered value in the columns
// the layout looks at, 0 when it does not; layouts other than 1, 3, 5 and 6 count every
// row as filled. The row's Sf_ID is never an entered value.
int detect_valid_row(int layout, char** row, int nItems, const CIFVIEWOBJITEM* items);

// What the value check reads of one item in the dictionary: its type, the type's pattern,
// for numbers the range rows, and, given the view, the choices of a closed list (with the
// item's alternate code) and the form code that tells with the type, and with the view's word
// on whether the item names a frame, whether the item takes line breaks (ItemIntegrity.h). A form posts one item in every row of its table, so these
// are looked up once per item, not once per value.
struct ItemValueRules {
    ItemValueRules(CifBuilder& dictionary, const char* item);
    ItemValueRules(CifBuilder& dictionary, CifViewObj& view, const char* item, int allowAlternate);
    std::string item;
    DictText regex;
    DictText type;
    DictList mins;
    DictList maxs;
    ClosedList closedList;
    bool lineBreaks = false;
};

// Writes one list of findings for the value into the page: 1 nothing to report, 0 missing
// or a finding written (a value outside its item's closed list is one). Numeric values are cleaned of white space in place first.
int html_integrity_check(FILE* page, CifBuilder& dictionary, const char* item, char* value,
                         int mandatoryCode);
int html_integrity_check(FILE* page, const ItemValueRules& rules, char* value, int mandatoryCode);
