// The item-description page of the "other" frame: the heading with the item's view name
// and dictionary name, and the dictionary's description with its layout kept in HTML.
#pragma once

#include <cstdio>

// The heading; viewName null or equal to item shows the item under its dictionary name.
// The item name comes from the request and is escaped; the view name is written as stored.
void put_item_description_heading(FILE* out, const char* item, const char* viewName);

// The description: a line break becomes "<br>\n", a blank before any other character of
// its line becomes "&nbsp;", everything else (markup included) is written as stored.
void put_item_description_text(FILE* out, const char* text);

// The page's text when there is no item or no description.
void put_item_description_apology(FILE* out);

// The whole page body for an item: view name from the session's view, description from
// the session's dictionary (or its extended description), or the apology.
void put_item_description_body(FILE* out, const char* item);
