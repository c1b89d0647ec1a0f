// Items whose value must be one of a fixed list: a dictionary enumeration with no free-text
// field beside it and no choices taken from other tables. A stored value outside such a
// list (an older term, an upload's own word) is kept as it is; the checks name it.
#pragma once

#include "DictionaryAnswer.h"

class CifBuilder;
class CifViewObj;

// An item's closed list: its choices (empty when the item's list is not closed) and
// whether a value holds several of them, separated by commas.
struct ClosedList {
    DictList choices;
    bool several = false;
    bool closed() const { return choices.size() > 0; }
};

// The closed list of a full item name ("_Category.item"), given the view's alternate code
// of the item (0 one choice, 2 several; any other code leaves room for other values).
ClosedList closed_list_of(CifBuilder& dict, CifViewObj& view, const char* item, int allowAlternate);

// The same, with the alternate code read from the view.
ClosedList closed_list_of(CifBuilder& dict, CifViewObj& view, const char* item);

// Whether a given value (not null, "?" or ".") holds a term that is none of the list's
// choices, compared without regard to case as the form's lists compare them.
bool outside_closed_list(const ClosedList& list, const char* value);
