// Finding the loops of a STAR tree that hold a tag, each loop once: the library lists a loop once
// for every column of the tag, and a loop edited twice would be split and written twice.
#pragma once

#include "StarLibrary.h"

#include <vector>

namespace loop_search {

// The loops under `root` holding `tag` (letter case ignored), in file order, without repeats.
std::vector<DataLoopNode*> loops_holding_tag(ASTnode* root, const char* tag);

} // namespace loop_search
