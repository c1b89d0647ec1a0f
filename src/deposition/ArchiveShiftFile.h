// The chemical-shift file placed beside the coordinates in the package for the structure
// archive: one block per shift reference and one per assigned shift list, grown one
// uploaded shift file at a time.
#pragma once

#include <ostream>

class CifFileObj;

// Adds the data blocks of the shift file srcFName (the checker's output, ".proc." + the
// uploaded name) to the CIF file destFName, creating it with the reference blocks of the
// session's table file fobj on the first call; then drops the tags the archive does not
// take, sets the entry ids to qarnNum and orders the shift loop's columns. Progress goes to
// log. Returns 1.
int append_shift_file(CifFileObj* fobj, const char* qarnNum, const char* srcFName,
                      const char* destFName, std::ostream& log);

// Removes the reference, list and shift-loop columns the archive does not take from every
// data block of dest (open in update mode).
void remove_banned_shift_tags_for_dovy(CifFileObj* dest);
