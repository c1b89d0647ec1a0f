// The checker's use of the STAR parser and tree for one input: parsing the extracted file,
// mapping the tree's and the messages' line numbers back to the input, writing and releasing.
#pragma once

#include "StarLibrary.h"

#include <cstdio>
#include <vector>

// A peer-linked copy of `node` whose nodes carry input line numbers (null for a null `node`);
// the line numbers of the messages in `errRep` are mapped in place.
StarFileNode* remakeWithOriginalLineNumbers(StarFileNode* node, std::vector<StarErrEntry>& errRep);

// Writes the tree as STAR text to the writer's stream `os`.
void write_tree(StarFileNode* tree);
void release_tree(StarFileNode* tree);
