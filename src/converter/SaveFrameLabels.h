// Save-frame labels of output in the interface format: each label column the destination
// mapping dictionary marks gets the parent save frame's name, found through the dictionary's
// foreign-key columns.
#pragma once

#include <utility>

class ISTable;

// The output table and column that the dictionary names as the tag's parent; (null, -1) when
// there is none, (null, -207) when the parent table lacks the named column.
std::pair<ISTable*, int> find_parent_tag(const char* table, const char* tag);

// Fills every marked label column from its parent. 0 after visiting every label tag; 1 when the
// dictionary lacks a needed column; 2 when no label tag is marked; 3 or 4 when a marked row's
// table or column name is unusable (the visit stops there).
int fill_sf_labels();
