// Cleaning of one posted form value before it is stored in a table cell.
#pragma once

// A new text (release with delete[]), never null: value without leading and trailing
// bytes up to the blank, inner tabs as blanks, other control characters except line
// feed and carriage return dropped; empty for a null, blank or lone "?" value.
char* strip_special_chars(const char* value);
