// Keeping a session's tables and state in step with the view: the tables rebuilt in view
// column order, and the one-character-per-category completeness string.
#pragma once

class CifFileObj;
class CifViewObj;

// Every view category becomes a table of the block with the view's columns in view order.
void sync_categories_to_view(CifViewObj* vobj, CifFileObj* fobj, const char* blockId);

// One character per row of the view's category table: '2' a mandatory item of the first
// row is missing, '1' only optional ones are, '0' complete or not judged. A new[] text.
char* set_category_state_string(CifViewObj* vobj, CifFileObj* fobj, const char* blockId);

// Writes the string and a line end into fName (created or emptied); nothing when either
// is empty.
void write_category_status(const char* fName, const char* string);
